// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: it shows the session's list and playback state, and its handlers, named control, underscore,
// event, forward to the procedures below it. It also owns the start-up and close paths.
#include "desktop/Form1Ui.h"
#include "desktop/PointerFeedback.h"
#include "desktop/Startup.h"
#include "platform/ApplicationExit.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/EventProcessor.h"
#include "platform/FileSystem.h"
#include "platform/HotKeys.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/TrayShell.h"
#include "playback/PlaybackSession.h"
#include "playlist/PlaylistServices.h"

#include <QIcon>
#include <QWidget>
#include <memory>

namespace tallowick {

class SkinFramework;
class cSysTray;
class HotKeyPump;
class ListDragSwap;
class PlaylistView;

struct Form1Services {
  PlaybackSession &session;
  ISettingsStore &settings;
  IMessageBoxes &boxes;
  IFileSystem &files;
  IClock &clock;
  IEventProcessor &events;
  IDialogs &dialogs;
  IShell &shell;
  ITrayShell &tray;
  IHotKeys &hotKeys;
  IApplicationExit &exit;
  QString programFolder;
};

class Form1 : public QWidget, private IFormHost, private ITransportWindow {
  Q_OBJECT
 public:
  explicit Form1(Form1Services services, QWidget *parent = nullptr);
  ~Form1() override;

  // Runs the start-up procedure; call once before the window is first shown.
  void Load();
  // Runs the close path once, whatever asked for it.
  void CloseProgram();

  int MousePointer() const { return pointer_.MousePointer(); }
  void SetMousePointer(int value) { pointer_.SetMousePointer(value); }
  bool HiddenInTray() const { return hiddenInTray_; }

  Playlist &List() { return session_.List(); }
  PlaylistView &ListView() { return *ui_.ListView1; }
  cSysTray &Tray() { return *cSysTray1; }

 public slots:
  void PushButton1_Click();
  void PushButton2_Click();
  void PushButton3_Click();
  void PushButton4_Click();
  void PushButton5_Click();
  void PushButton6_Click();
  void PushButton7_Click();
  void PushButton11_Click();
  void Option1_Click();
  void Option2_Click();
  void Slider1_Change();
  void Volume_Scroll();
  void Balance_Scroll();
  void Speed_Scroll();
  void Timer1_Timer();
  void tmrTimer_Timer();
  void cSysTray1_MouseUp(int button);
  void RestoreFromTray();
  // A play order asked for from elsewhere (the media controls): selected as a click would select it.
  void SelectRequestedOrder(bool randomly, bool inOrder);

 protected:
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // IFormHost
  ISkinEngine &Skin() override;
  void SetButtonFaceBackgrounds() override;
  void SetCaption(const QString &caption) override;
  void SetApplicationIcon() override;
  void LoadCursorPicture(const QString &path) override;
  void RecordSampleFiles() override;
  void CreatePlayer() override;
  void AddListColumn(const QString &caption) override;
  void SetListColumnWidthTwips(int twips) override;
  void RestoreList(const QString &storedText) override;
  void SelectRandomOrder(bool selected) override;
  void SelectListOrder(bool selected) override;
  void SetVolumeLevel(int value) override;
  int VolumeLevel() const override;
  void SetVolumeCaption(const QString &caption) override;
  void SetPlayerVolumeFromLevel() override;
  void SetPlaySelectedNext(bool value) override;
  void SetTrayTip(const QString &tip) override;
  void SetInTray(bool inTray) override;
  void EnableHotKeyStart(bool enabled) override;
  void SetHotKeyStartInterval(int ms) override;
  int PlayerState() override;
  void StopPlayer() override;
  void ProcessEvents() override;
  QString PersistedListText() const override;
  void EndProgram() override;

  // ITransportWindow
  bool IsWindowVisible() override { return isVisible(); }
  void ArmCheck() override;

  // Every handler runs through here: nothing once the close has begun, and no hot key while it runs.
  template <class Body>
  void Handle(Body &&body);
  void ConnectControls();
  void ShowPlaybackState();
  void ApplyPlayOrder();
  void SelectOption(QRadioButton *option, bool selected);
  void WireList();
  void MinimiseToTray();
  PlaylistServices ListServices();
  void DropPaths(const QStringList &paths);

  Form1Services s_;
  PlaybackSession &session_;
  AppContext app_;
  Form1Ui ui_;
  PointerFeedback pointer_{*this};
  std::unique_ptr<SkinFramework> skin_;
  std::unique_ptr<cSysTray> cSysTray1;
  std::unique_ptr<HotKeyPump> pump_;
  std::unique_ptr<ListDragSwap> drag_;

  QIcon appIcon_;
  bool hiddenInTray_ = false;
  // The balloon open now is the hot keys' notice, not the minimising one.
  bool hotKeyBalloon_ = false;
  // The close arrived inside another handler or a nested loop.
  bool closeInterrupted_ = false;
};

}  // namespace tallowick
