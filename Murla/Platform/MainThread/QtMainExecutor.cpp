#include "Murla/Platform/MainThread/QtMainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

QtMainExecutor::QtMainExecutor(QObject* context) : context_(new QObject()) {
  // A private object on the main thread: queued jobs die with it when the executor goes away.
  QObject* anchor = context ? context : QCoreApplication::instance();
  if (anchor) context_->moveToThread(anchor->thread());
}

QtMainExecutor::~QtMainExecutor() {
  // Deleting the context drops the jobs still queued for it.
  if (QThread::currentThread() == context_->thread()) delete context_;
  else context_->deleteLater();
}

void QtMainExecutor::post(std::function<void()> job) {
  QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}
