// Turns SIGTERM and SIGINT into a clean quit of the event loop, so the web view's profile (and
// with it the page's local storage) is written out before the process ends.
#pragma once

#include <QObject>

namespace pelmora::shell {

// Installs the handlers; the returned object, owned by `parent`, quits the application when a
// signal arrives.
void quitOnTerminationSignals(QObject* parent);

}  // namespace pelmora::shell
