/*
 * Turns PulseAudio's callback-style requests into blocking calls that return plain values or an
 * error. A call gets the shared connection, takes its lock, starts a request with a query struct
 * on the stack as userdata, and awaits it while the callback fills the struct and signals. The
 * lock is held from before the request starts until the result has been read. Setters share
 * acknowledge() for this, while the getters each have their own struct and callback.
 */
#include "Murla/Platform/PulseAudio/PulseAudioServer.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <utility>

namespace {
struct SourceListQuery {
  const PulseConnection* connection;
  std::vector<PulseSource> sources;
};

// Called once per source with eol at 0, then once more with a nonzero eol and no source; that last
// call wakes the waiting thread.
void sourceListed(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<SourceListQuery*>(userdata);
  if (eol != 0 || !info) {
    query->connection->signal();
    return;
  }
  // A std::string must not be built from a null pointer, so missing texts become empty. A source
  // that monitors no sink has PA_INVALID_INDEX here.
  query->sources.push_back(PulseSource{info->name ? info->name : "",
                                       info->description ? info->description : "",
                                       info->monitor_of_sink != PA_INVALID_INDEX, info->mute != 0,
                                       info->sample_spec.channels});
}

struct ServerQuery {
  const PulseConnection* connection;
  PulseDefaults defaults;
};

// Server information comes in a single call without an end marker, so this signals at once, also
// when info is null; otherwise the waiting thread would get no signal.
void serverAnswered(pa_context*, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<ServerQuery*>(userdata);
  if (info) {
    query->defaults.sourceName = info->default_source_name ? info->default_source_name : "";
    query->defaults.sinkName = info->default_sink_name ? info->default_sink_name : "";
  }
  query->connection->signal();
}

struct SourceQuery {
  const PulseConnection* connection;
  std::optional<bool> muted;
};

void sourceAnswered(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<SourceQuery*>(userdata);
  // The value stays unset when no entry arrives, which is how sourceMuted() tells an unknown name
  // from a source that is not muted.
  if (eol == 0 && info) query->muted = info->mute != 0;
  if (eol != 0) query->connection->signal();
}

struct SinkQuery {
  const PulseConnection* connection;
  std::optional<PulseSinkOutput> output;
};

void sinkAnswered(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<SinkQuery*>(userdata);
  if (eol == 0 && info) {
    PulseSinkOutput output{info->name ? info->name : "", info->description ? info->description : "",
                           info->mute != 0, {}};
    // The values array has a fixed size, and only its first info->volume.channels entries are
    // meaningful.
    for (int i = 0; i < info->volume.channels; ++i) output.channelVolumes.push_back(info->volume.values[i]);
    query->output = std::move(output);
  }
  if (eol != 0) query->connection->signal();
}

struct Acknowledgement {
  const PulseConnection* connection;
  bool succeeded = false;
};

void acknowledged(pa_context*, int success, void* userdata) {
  auto* ack = static_cast<Acknowledgement*>(userdata);
  ack->succeeded = success != 0;
  ack->connection->signal();
}

// Puts the name into the message, for example the server's text for PA_ERR_NOENTITY followed by ":
// murla_test_mic".
PulseError noSuchDevice(const std::string& name) {
  return PulseError{PA_ERR_NOENTITY, std::string(pa_strerror(PA_ERR_NOENTITY)) + ": " + name};
}

// Runs a request that answers success or failure (setters).
template <class Start>
std::expected<void, PulseError> acknowledge(const PulseConnection& connection, const std::string& name, Start start) {
  // Taken before start() runs, so that the request is made under the lock. The acknowledgement
  // lives on this stack frame and has to stay until await() returns.
  PulseConnection::Lock lock(connection);
  Acknowledgement ack{&connection};
  if (auto done = connection.await(start(&ack)); !done) return std::unexpected(done.error());
  // The callback brings only a success flag, so a refusal is reported as a missing device with the
  // name that was asked for.
  if (!ack.succeeded) return std::unexpected(noSuchDevice(name));
  return {};
}
}  // namespace

PulseAudioServer::PulseAudioServer(std::string clientName) : clientName_(std::move(clientName)) {}

std::expected<std::shared_ptr<PulseConnection>, PulseError> PulseAudioServer::connection() {
  // Held while connecting too, so threads that arrive together get one connection instead of
  // making one each. It guards only the members here; requests are serialised by the connection's
  // own lock.
  std::lock_guard lock(mutex_);
  if (connection_ && connection_->isReady()) return connection_;
  // A connection that is no longer ready is dropped from this object first, so a failed attempt
  // leaves null and the next call tries again. Callers still using the old one keep it alive
  // through their own shared_ptr.
  connection_.reset();
  auto made = PulseConnection::connect(clientName_);
  if (!made) return std::unexpected(made.error());
  connection_ = *made;
  return connection_;
}

std::expected<std::vector<PulseSource>, PulseError> PulseAudioServer::sources() {
  auto connection = this->connection();
  if (!connection) return std::unexpected(connection.error());
  // The local shared_ptr keeps this reference valid even if another thread replaces connection_
  // during the call.
  const PulseConnection& c = **connection;
  PulseConnection::Lock lock(c);
  SourceListQuery query{&c, {}};
  if (auto done = c.await(pa_context_get_source_info_list(c.context(), sourceListed, &query)); !done)
    return std::unexpected(done.error());
  // A member of a local variable is not moved implicitly; without std::move the whole list would
  // be copied.
  return std::move(query.sources);
}

std::expected<PulseDefaults, PulseError> PulseAudioServer::defaults() {
  auto connection = this->connection();
  if (!connection) return std::unexpected(connection.error());
  const PulseConnection& c = **connection;
  PulseConnection::Lock lock(c);
  ServerQuery query{&c, {}};
  if (auto done = c.await(pa_context_get_server_info(c.context(), serverAnswered, &query)); !done)
    return std::unexpected(done.error());
  return std::move(query.defaults);
}

std::expected<void, PulseError> PulseAudioServer::setDefaultSource(const std::string& name) {
  auto connection = this->connection();
  if (!connection) return std::unexpected(connection.error());
  const PulseConnection& c = **connection;
  // Capturing by reference is fine because acknowledge() calls the lambda before it returns and
  // does not keep it.
  return acknowledge(c, name, [&](Acknowledgement* ack) {
    return pa_context_set_default_source(c.context(), name.c_str(), acknowledged, ack);
  });
}

std::expected<bool, PulseError> PulseAudioServer::sourceMuted(const std::string& name) {
  auto connection = this->connection();
  if (!connection) return std::unexpected(connection.error());
  const PulseConnection& c = **connection;
  PulseConnection::Lock lock(c);
  SourceQuery query{&c, {}};
  auto done = c.await(pa_context_get_source_info_by_name(c.context(), name.c_str(), sourceAnswered, &query));
  // No value has two causes: when the wait itself failed, its error is passed on; when it went
  // through, the server had no source of that name.
  if (!query.muted) return std::unexpected(done ? noSuchDevice(name) : done.error());
  return *query.muted;
}

std::expected<void, PulseError> PulseAudioServer::setSourceMuted(const std::string& name, bool muted) {
  auto connection = this->connection();
  if (!connection) return std::unexpected(connection.error());
  const PulseConnection& c = **connection;
  return acknowledge(c, name, [&](Acknowledgement* ack) {
    return pa_context_set_source_mute_by_name(c.context(), name.c_str(), muted ? 1 : 0, acknowledged, ack);
  });
}

std::expected<PulseSinkOutput, PulseError> PulseAudioServer::sinkOutput(const std::string& name) {
  auto connection = this->connection();
  if (!connection) return std::unexpected(connection.error());
  const PulseConnection& c = **connection;
  PulseConnection::Lock lock(c);
  SinkQuery query{&c, {}};
  // The callback stores the sink before the end marker signals, so the output is complete once
  // await() succeeds.
  auto done = c.await(pa_context_get_sink_info_by_name(c.context(), name.c_str(), sinkAnswered, &query));
  if (!query.output) return std::unexpected(done ? noSuchDevice(name) : done.error());
  return std::move(*query.output);
}

std::expected<void, PulseError> PulseAudioServer::setSinkMuted(const std::string& name, bool muted) {
  auto connection = this->connection();
  if (!connection) return std::unexpected(connection.error());
  const PulseConnection& c = **connection;
  return acknowledge(c, name, [&](Acknowledgement* ack) {
    return pa_context_set_sink_mute_by_name(c.context(), name.c_str(), muted ? 1 : 0, acknowledged, ack);
  });
}

std::expected<void, PulseError> PulseAudioServer::setSinkVolume(const std::string& name,
                                                                const std::vector<std::uint32_t>& channelVolumes) {
  // Checked before the size is narrowed to 8 bits and before the loop writes into the fixed array
  // of PA_CHANNELS_MAX values. It also comes before connecting, so bad input fails the same way
  // without a server.
  if (channelVolumes.empty() || channelVolumes.size() > PA_CHANNELS_MAX)
    return std::unexpected(PulseError{PA_ERR_INVALID, "a sink volume needs 1 to 32 channel values"});
  pa_cvolume volume;
  pa_cvolume_init(&volume);
  volume.channels = static_cast<std::uint8_t>(channelVolumes.size());
  // Two values of 65536 give two channels at 100 %. A value above PA_VOLUME_MAX is lowered to it,
  // since PulseAudio treats larger ones as invalid.
  for (std::size_t i = 0; i < channelVolumes.size(); ++i)
    volume.values[i] = std::min<pa_volume_t>(channelVolumes[i], PA_VOLUME_MAX);
  auto connection = this->connection();
  if (!connection) return std::unexpected(connection.error());
  const PulseConnection& c = **connection;
  return acknowledge(c, name, [&](Acknowledgement* ack) {
    return pa_context_set_sink_volume_by_name(c.context(), name.c_str(), &volume, acknowledged, ack);
  });
}
