#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace kelvaro::testing {

// Runs AAction on the modal dialog of class TDialog as soon as it is up, while AShow (which
// opens it) waits in its own event loop. A dialog that AAction leaves open is cancelled, so a
// failed check never hangs the test.
template <class TDialog>
void WhenModal(const std::function<void()>& AShow, const std::function<void(TDialog*)>& AAction)
{
  bool seen = false;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    timer.stop();
    seen = true;
    const QPointer<TDialog> guard(dialog);
    AAction(dialog);
    if (guard && guard->isVisible())
      guard->reject();
  });
  timer.start();
  AShow();
  EXPECT_TRUE(seen) << "the dialog never came up";
}

} // namespace kelvaro::testing
