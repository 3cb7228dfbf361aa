// The signals that end a show whose host (a session, a lock screen, a
// kiosk, an idle watcher) stops it: SIGTERM, SIGINT and SIGHUP end Qt's
// event loop with status 0, so the show's windows and surfaces go as they
// do when input ends it, instead of the process dying of the signal.
#pragma once

namespace tolva {

// From now on each of those signals ends the running QCoreApplication's
// event loop with status 0. Call once, after the application is made.
void EndOnSignals();

}  // namespace tolva
