/*
 * Wires every operation of the client to one service object. Each lambda holds its own copy of the
 * shared pointer, so the service lives for as long as one of them exists.
 */
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"

#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadLive.h"

RefineModelDownloadClient RefineModelDownloadClient::live(std::shared_ptr<RefineModelDownloadLive> service) {
  // Has to come before the lambdas, which copy the pointer as it is at that moment.
  if (!service) service = std::make_shared<RefineModelDownloadLive>();
  RefineModelDownloadClient client;
  client.curatedModels = [service] { return service->curatedModels(); };
  client.localURL = [service](RefineModel model) { return service->localURL(model); };
  client.download = [service](RefineModel model, ProgressHandler onProgress, std::stop_token stop) {
    return service->download(model, onProgress, std::move(stop));
  };
  client.deleteModel = [service](RefineModel model) { return service->deleteModel(model); };
  client.revealInFinder = [service](std::optional<RefineModel> model) { service->revealInFinder(model); };
  return client;
}
