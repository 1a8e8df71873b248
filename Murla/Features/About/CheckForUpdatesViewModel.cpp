#include "Murla/Features/About/CheckForUpdatesViewModel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "Murla/Features/About/UpdateWindow.h"

// Reports from the updater, any thread. Each one is queued to the model while the model exists; the
// model's destructor detaches it under the same lock, so no report is posted to a model being destroyed.
class CheckForUpdatesViewModel::Observer : public UpdaterDelegate {
 public:
  explicit Observer(CheckForUpdatesViewModel* model) : model_(model) {}

  void detach() {
    std::lock_guard lock(mutex_);
    model_ = nullptr;
  }

  void didFindValidUpdate(const UpdateItem&) override { post(true); }
  void didNotFindUpdate() override { post(false); }
  // A failed or aborted check clears the flag, as one that found nothing.
  void didAbortWithError(const std::string&) override { post(false); }

 private:
  void post(bool available) {
    std::lock_guard lock(mutex_);
    if (!model_) return;
    CheckForUpdatesViewModel* model = model_;
    QMetaObject::invokeMethod(model, [model, available] { model->setUpdateAvailable(available); },
                              Qt::QueuedConnection);
  }

  std::mutex mutex_;
  CheckForUpdatesViewModel* model_;
};

UpdateCheckModelSource UpdateCheckModelSource::live(LinkOpener opener) {
  auto instance = std::make_shared<QPointer<CheckForUpdatesViewModel>>();
  return {[instance, opener = std::move(opener)]() -> CheckForUpdatesViewModel& {
    if (!*instance) {
      auto updater = std::make_shared<Updater>(Updater::Config{});
      *instance = new CheckForUpdatesViewModel(updater, std::make_unique<UpdateWindow>(opener));
      // Gone while the application still runs, so that its windows close before the application object.
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [instance] { delete instance->data(); });
      updater->start();
    }
    return **instance;
  }};
}

CheckForUpdatesViewModel::CheckForUpdatesViewModel(std::shared_ptr<Updater> updater,
                                                   std::unique_ptr<UpdaterUserDriver> windows, QObject* parent)
    : QObject(parent),
      observer_(std::make_shared<Observer>(this)),
      updater_(std::move(updater)),
      windows_(std::move(windows)) {
  updater_->setDelegate(observer_);
  updater_->setUserDriver(windows_.get());
  connect(updater_.get(), &Updater::canCheckForUpdatesChanged, this,
          [this](bool canCheck) { setCanCheckForUpdates(canCheck); });
  setCanCheckForUpdates(updater_->canCheckForUpdates());
}

CheckForUpdatesViewModel::~CheckForUpdatesViewModel() {
  observer_->detach();
  updater_->setUserDriver(nullptr);
}

std::shared_ptr<UpdaterDelegate> CheckForUpdatesViewModel::updateObserver() const { return observer_; }

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool value) {
  if (canCheckForUpdates_ == value) return;
  canCheckForUpdates_ = value;
  Q_EMIT canCheckForUpdatesChanged(value);
}

void CheckForUpdatesViewModel::setUpdateAvailable(bool value) {
  if (isUpdateAvailable_ == value) return;
  isUpdateAvailable_ = value;
  Q_EMIT isUpdateAvailableChanged(value);
}
