// SPDX-License-Identifier: GPL-3.0-or-later
// Composition root: the real platform services, the main window, and the ways the program is told to end.
#include "app/HotKeySettings.h"
#include "app/Settings.h"
#include "desktop/Application.h"
#include "desktop/DesktopNotices.h"
#include "desktop/Form1.h"
#include "desktop/Mpris.h"
#include "desktop/QtDialogs.h"
#include "desktop/QtMessageBoxes.h"
#include "desktop/QtTrayShell.h"
#include "desktop/RunningCopy.h"
#include "desktop/Startup.h"
#include "platform/Activation.h"
#include "platform/ApplicationExit.h"
#include "platform/DesktopShell.h"
#include "platform/PosixFileSystem.h"
#include "platform/QtEventProcessor.h"
#include "platform/RiffInfoTags.h"
#include "platform/StdRandom.h"
#include "platform/SteadyClock.h"
#include "platform/ThreadedSettingsStore.h"
#include "platform/hotkeys/FallbackHotKeys.h"
#include "platform/hotkeys/KGlobalAccelHotKeys.h"
#include "platform/hotkeys/PortalHotKeys.h"
#include "platform/hotkeys/XcbHotKeys.h"
#include "platform/media/GstMediaService.h"

#include <QApplication>
#include <QSocketNotifier>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <memory>
#include <vector>

namespace {

int signalPipe[2] = {-1, -1};

// How the desktop's shortcut settings list the five keys on a Wayland session.
std::vector<tallowick::PortalShortcut> PortalShortcutNames() {
  using tallowick::kModControl;
  using tallowick::kModShift;
  constexpr unsigned kCtrlShift = kModControl | kModShift;
  return {{kCtrlShift, 'X', QStringLiteral("start-stop"), QStringLiteral("Start or stop playing")},
          {kCtrlShift, 'V', QStringLiteral("start-stop-second"), QStringLiteral("Start or stop playing (second key)")},
          {kCtrlShift, 'C', QStringLiteral("pause-resume"), QStringLiteral("Pause or resume")},
          {kCtrlShift, 'Z', QStringLiteral("previous"), QStringLiteral("Previous WAV")},
          {kCtrlShift, 'B', QStringLiteral("next"), QStringLiteral("Next WAV")}};
}

std::unique_ptr<tallowick::IHotKeys> XGrabs(tallowick::ThreadedSettingsStore &settings) {
  auto grabs = std::make_unique<tallowick::XcbHotKeys>();
  // Only the X11 grabs take their keys from the settings: the other routes have the desktop's own settings.
  grabs->SetChosenKeys(tallowick::ReadHotKeyChoices(settings));
  return grabs;
}

// The hot keys where KDE's own service does not hold them. X11 grabs through Xwayland see keys only while one of
// our windows has the focus: Wayland needs the portal. GNOME on Xorg offers the portal too, whose keys the user
// changes in GNOME's settings; it is kept only if it binds with triggers, otherwise the X grabs take over.
std::unique_ptr<tallowick::IHotKeys> OtherHotKeys(tallowick::ThreadedSettingsStore &settings) {
  using namespace tallowick;
  const bool wayland = PortalHotKeys::WaylandSession();
  if (!wayland && !PortalHotKeys::GnomeSession()) return XGrabs(settings);
  // The user declined the desktop's dialog once: no keys, no dialog and no notice until the setting changes.
  std::unique_ptr<IHotKeys> portal =
      ReadSetting(settings, key::kHotKeysOnDesktop) == kHotKeysDeclined
          ? std::make_unique<PortalHotKeys>(PortalShortcutNames(), kAppId, PortalHotKeys::Declined)
          : std::make_unique<PortalHotKeys>(PortalShortcutNames(), kAppId);
  if (wayland) return portal;
  return std::make_unique<FallbackHotKeys>(std::move(portal), [&settings] { return XGrabs(settings); });
}

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP take the same close path as the close box, from the event loop: the handler only
// writes a byte to a socket pair the loop watches.
void CloseOnTerminationSignals(QCoreApplication &app, tallowick::Form1 &form) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
    form.CloseProgram();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  using namespace tallowick;
  // Streaming threads come and go with every track; two malloc arenas keep their freed memory from piling up.
  ::mallopt(M_ARENA_MAX, 2);
  // A long stored list takes a while to parse: read the settings while the toolkit and the window start, and
  // write them on a thread of their own so a long list never holds up the window.
  auto settingsHolder = std::make_unique<ThreadedSettingsStore>();
  // Qt's X11 backend takes the startup id out of the environment as it starts: keep it for the running copy.
  const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");

  Application app(argc, argv);
  QApplication::setOrganizationName(kOrganizationName);
  QApplication::setApplicationName(kDisplayName);
  QApplication::setDesktopFileName(kAppId);
  QApplication::setQuitOnLastWindowClosed(false);
  // Before anything is read or written for the window: a copy that runs on the same settings shows itself instead.
  switch (RaiseRunningCopy(startupId)) {
    case ThisStart::Raised:
      settingsHolder->Close();
      return 0;
    case ThisStart::AfterAClose:
      // Read while the other copy was still closing: what its close saved is on disk only now.
      settingsHolder->Close();
      settingsHolder = std::make_unique<ThreadedSettingsStore>();
      break;
    case ThisStart::First:
      break;
  }
  ThreadedSettingsStore &settings = *settingsHolder;

  QtMessageBoxes boxes;
  PosixFileSystem files;
  GstMediaService media;
  StdRandom random;
  SteadyClock clock;
  QtEventProcessor events;
  QtDialogs dialogs;
  DesktopShell shell;
  QtTrayShell tray;
  // KDE's own shortcut service on either display server, so the user can change the keys in System Settings; a
  // KDE session whose service does not come within a few seconds gets the next route.
  std::unique_ptr<IHotKeys> hotKeysOwner;
  if (KGlobalAccelHotKeys::Usable())
    hotKeysOwner = std::make_unique<FallbackHotKeys>(
        std::make_unique<KGlobalAccelHotKeys>(PortalShortcutNames(), kAppId, kDisplayName),
        [&settings] { return OtherHotKeys(settings); });
  else
    hotKeysOwner = OtherHotKeys(settings);
  IHotKeys &hotKeys = *hotKeysOwner;
  QtApplicationExit exit;

  // The playback objects live for the whole run; the window and the media controls are handed them.
  PlaybackSession session({media, settings, boxes, random, files});
  Form1 form({session, settings, boxes, files, clock, events, dialogs, shell, tray, hotKeys, exit, ProgramFolder()});
  boxes.SetParentWindow(&form);
  dialogs.SetParentWindow(&form);

  CloseOnTerminationSignals(app, form);
  // The session ending closes the window like the user would.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form] { form.CloseProgram(); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, [&form] { form.CloseProgram(); });

  form.Load();
  // Restoring a long list leaves large freed buffers behind; give them back before the window settles.
  ::malloc_trim(0);
  // Media keys, panels and playerctl reach the same handlers over the session bus.
  RiffInfoTags tags;
  DesktopNotices notices;
  Mpris mpris(session, tags, notices);
  QObject::connect(&mpris, &Mpris::ActivationHanded, &TakeActivation);
  QObject::connect(&mpris, &Mpris::RaiseRequested, &form, &Form1::RestoreFromTray);
  QObject::connect(&mpris, &Mpris::QuitRequested, &form, &Form1::CloseProgram);
  mpris.Register();
  form.show();
  const int status = app.exec();
  settings.Close();
  return status;
}
