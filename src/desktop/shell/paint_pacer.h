#pragma once
// Figures that work changes faster than anyone reads them (a scan's or a run's percent, its
// rate, the total bar) are taken at once by their controls and models, but painted together at
// most every kInterval ms: painting is the dear part (a Fusion progress bar costs about a million
// instructions, and the pane under a control is repainted with it), and a run of a second that
// painted at every percent spent more on its pictures than on its frames, and slowed the frames
// too by what the paints push out of the processor's caches.
//
// A control or model that holds a change calls Hold(); at the next tick (the interval after the
// first hold since the last tick) every holder's Tick slot shows what it holds, so that all of
// them are painted in one pass. Window thread only; the pacer lives with the application object.
#include <QObject>

class QTimer;

namespace vvd::desktop {

class PaintPacer : public QObject {
  Q_OBJECT
public:
  // A second, as the rate beside them counts: shorter intervals cost a long run measurably (at a
  // quarter of a second about 3 % of a 1 GB anonymisation on one processor, most of it in the
  // frames' hand-over between the reading and the working thread, which each picture delays).
  static constexpr int kInterval = 1000;

  // The program's pacer (created with the first call, a child of the application object).
  static PaintPacer& Instance();

  // A change is held: the next tick comes at most kInterval ms after the first hold since the last.
  void Hold();
  // The tick now (a run's start and end are shown at once).
  void TickNow();

signals:
  // Show what is held.
  void Tick();

private:
  explicit PaintPacer(QObject* parent);
  QTimer* timer_ = nullptr;
};

}  // namespace vvd::desktop
