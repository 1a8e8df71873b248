/*
 * Turns Markdown into HTML with cmark-gfm: the extensions are registered once per process, a fresh
 * parser is fed the text, and the finished tree is rendered. Parser and tree belong to a single
 * call, so concurrent calls share only the extension registry.
 */
#include "Murla/Platform/Markdown/MarkdownHtml.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

struct ParserDeleter {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// The library keeps its extension registry in a global list; registering is not thread-safe.
void registerExtensionsOnce() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

constexpr const char* extensionNames[] = {"table", "strikethrough", "autolink", "tasklist"};

}  // namespace

std::string markdownToHtml(std::string_view markdown) {
  registerExtensionsOnce();
  // Not CMARK_OPT_UNSAFE: raw HTML is omitted and dangerous link targets are dropped.
  const int options = CMARK_OPT_DEFAULT;
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
  for (const char* name : extensionNames) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), extension);
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
  if (!document) return {};
  // The extension list belongs to the parser, so the parser must stay alive until rendering is
  // done.
  char* html = cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
  if (!html) return {};
  std::string result(html);
  // The buffer comes from the library's default malloc-based allocator, hence free() and not
  // delete.
  std::free(html);
  return result;
}
