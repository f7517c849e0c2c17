#include "desktop/shell/paint_pacer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace vvd::desktop {

PaintPacer::PaintPacer(QObject* parent) : QObject(parent) {
  setObjectName("PaintPacer");
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(kInterval);
  connect(timer_, &QTimer::timeout, this, &PaintPacer::TickNow);
}

PaintPacer& PaintPacer::Instance() {
  // Gone with the application object; a later one gets a pacer of its own.
  static QPointer<PaintPacer> instance;
  if (instance.isNull()) instance = new PaintPacer(QCoreApplication::instance());
  return *instance;
}

void PaintPacer::Hold() {
  if (!timer_->isActive()) timer_->start();
}

void PaintPacer::TickNow() {
  timer_->stop();
  emit Tick();
}

}  // namespace vvd::desktop
