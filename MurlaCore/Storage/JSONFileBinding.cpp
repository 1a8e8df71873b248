#include "MurlaCore/Storage/JSONFileBinding.h"

#include "MurlaCore/Storage/FileOperations.h"

namespace Storage {

JSONFileBinding::JSONFileBinding(std::filesystem::path file, Logger log)
    : file_(std::move(file)), log_(std::move(log)) {}

std::optional<std::string> JSONFileBinding::read() {
  auto text = readFileIfExists(file_);
  if (!text) {
    setAside(text.error().message());
    return std::nullopt;
  }
  return std::move(*text);
}

void JSONFileBinding::reject(const std::string& reason) { setAside(reason); }

void JSONFileBinding::setAside(const std::string& reason) {
  auto moved = Storage::setAside(file_);
  if (moved) {
    log_.error("Could not read %{public}s (%s); kept it as %{public}s and started from defaults",
               file_.string(), reason, moved->string());
    return;
  }
  writable_ = false;
  log_.error("Could not read %{public}s (%s) nor move it aside (%{public}s); it will not be written "
             "until the next start",
             file_.string(), reason, moved.error().message());
}

void JSONFileBinding::write(const std::string& text) {
  if (!writable_) return;
  if (auto written = writeFileAtomically(file_, text); !written)
    log_.error("Could not write %{public}s: %{public}s", file_.string(), written.error().message());
}

}  // namespace Storage
