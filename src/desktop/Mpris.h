// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's media controls (MPRIS2): the main window on the session bus, so media keys, panels and
// playerctl drive the same handlers as the buttons and hot keys.
#include "platform/MediaTags.h"
#include "platform/Notices.h"
#include "platform/ProgramIdentity.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace tallowick {

class PlaybackSession;

inline const QString kMprisServicePrefix = QStringLiteral("org.mpris.MediaPlayer2.tallowick");
inline const QString kMprisObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

// What the player interface says and does, decided from what is heard, the list, the play order and the level.
// Its commands and property writes run through the same gate as the window's handlers: a command from the bus
// waits while another handler runs (a message, the tray balloon), a property write is dropped then, and after
// the close began nothing runs. What they have to say goes to notices, never to a modal box.
class Mpris : public QObject {
  Q_OBJECT
 public:
  Mpris(PlaybackSession &session, IMediaTags &tags, INotices &notices, QObject *parent = nullptr);
  ~Mpris() override;

  // Exports the object, then takes the well-known name, or one with this process's id when another copy holds
  // it: a client reads everything as soon as the name appears. Returns the name taken, empty when the bus
  // cannot be reached.
  QString Register(QDBusConnection connection = QDBusConnection::sessionBus());

  // The commands run at once; the bus adaptor queues them (see Post).
  void PlayPause();
  void Play();
  void Pause();
  void Stop();
  void Next();
  void Previous();
  void Raise();
  void Quit();
  // Raise for a second start of the program, with the focus its launcher granted it.
  void RaiseWith(const QString &activationToken, const QString &startupId);
  // A copy that is closing cannot show its window: a newcomer should wait for the name and start afresh.
  bool Closing() const;
  // Runs a command from the event loop, after the bus call has been answered: the handlers may open modal
  // message boxes, and a caller must not wait on those.
  void Post(void (Mpris::*command)());
  // The same for a transport command, which waits while another handler runs (a message, the balloon), and
  // is dropped when that takes longer than a user would expect the key to still act.
  void PostWhenFree(void (Mpris::*command)());

  QString PlaybackStatus() const;
  // The file heard, or while none is, the selected entry: the one Play plays then.
  QVariantMap Metadata() const;
  // The Speed slider's rate, and the range it covers.
  double Rate() const;
  void SetRate(double rate);
  double Volume() const;
  void SetVolume(double volume);
  qlonglong Position() const;
  bool CanPlay() const;
  bool CanPause() const;
  bool CanGoNext() const;
  bool CanGoPrevious() const { return CanGoNext(); }
  // "Play randomly"; set, it is selected as a click would, cleared, "Play in order" is.
  bool Shuffle() const;
  void SetShuffle(bool shuffle);
  // "Playlist" while either order is set (both wrap round at the list's end), "Track" while neither is (the
  // entry that ended plays again).
  QString LoopStatus() const;
  // "Playlist" and "None" select "Play in order" (unless an order is set already): the program never stops at
  // the list's end, so in order is the nearest to both. "Track" clears both orders.
  void SetLoopStatus(const QString &status);

  // Re-reads every announced property and sends PropertiesChanged for those that differ from what was
  // announced last.
  void Refresh();
  QDBusConnection Connection() const { return connection_; }

 signals:
  // Changed properties of the player interface, as one batch.
  void PlayerPropertiesChanged(const QVariantMap &changed);
  // What the window does: show itself, and close the program.
  void RaiseRequested();
  // Before RaiseRequested: the focus token or startup id a second start handed over.
  void ActivationHanded(const QString &activationToken, const QString &startupId);
  void QuitRequested();

 private:
  // What the player does with the open file, whatever the captions say.
  enum class Heard { Nothing, Playing, Paused };
  Heard WhatIsHeard() const;
  QString DescribedFile() const;
  QVariantMap PlayerSnapshot() const;
  void RequestTags(const QString &path);
  void TagsRead(const QString &path, const MediaTags &tags);
  // A new track is announced once, with its tags: the announcement waits for them a short while.
  bool HoldsForTags(const QString &path);
  // Runs body inside the gate, with the transport's messages turned into notices; false when dropped.
  template <class Body>
  bool Run(Body &&body);
  // The client shows what it wrote until it hears otherwise: the value in force is announced again.
  void AnnounceAgain(const QString &property);
  void RunWhenFree(void (Mpris::*command)(), QDeadlineTimer deadline);
  // The bodies of the commands, inside the gate.
  void PlayBody();
  void PauseBody();

  PlaybackSession &session_;
  IMediaTags &tags_;
  INotices &notices_;
  QHash<QString, MediaTags> known_;
  // Files whose tags were asked for and have not come yet.
  QSet<QString> asked_;
  // Counts the files opened: each one heard is a new track, also the same file again.
  quint64 opened_ = 0;
  // The open file's stream has ended: silent, whatever state the player reports.
  bool ended_ = false;
  // The described file whose tags an announcement waits for, until the timer runs out.
  QString heldFor_;
  QTimer hold_;
  QVariantMap announced_;
  QDBusConnection connection_{QString()};
  bool registered_ = false;
};

class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
 public:
  explicit MprisRootAdaptor(Mpris *parent);

  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return kDisplayName; }
  QString DesktopEntry() const { return kAppId; }
  // Nothing is opened by address: OpenUri is refused.
  QStringList SupportedUriSchemes() const { return {}; }
  QStringList SupportedMimeTypes() const { return {QStringLiteral("audio/x-wav"), QStringLiteral("audio/wav")}; }

 public slots:
  void Raise(const QDBusMessage &message);
  void Quit();

 private:
  Mpris &mpris_;
};

// What a second start of the program calls on the first copy (see RunningCopy).
class RunningCopyAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "io.github.merrowfen.Tallowick.RunningCopy")  // kRunningCopyInterface
 public:
  explicit RunningCopyAdaptor(Mpris *parent);

 public slots:
  // platformData as org.freedesktop.Application has it: "activation-token", "desktop-startup-id".
  void Raise(const QVariantMap &platformData, const QDBusMessage &message);

 private:
  Mpris &mpris_;
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(double MinimumRate READ MinimumRate)
  Q_PROPERTY(double MaximumRate READ MaximumRate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)
  Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
 public:
  explicit MprisPlayerAdaptor(Mpris *parent);

  QString PlaybackStatus() const;
  double Rate() const { return mpris_.Rate(); }
  void SetRate(double rate) { mpris_.SetRate(rate); }
  double MinimumRate() const;
  double MaximumRate() const;
  QVariantMap Metadata() const;
  double Volume() const;
  void SetVolume(double volume);
  qlonglong Position() const;
  bool CanGoNext() const { return mpris_.CanGoNext(); }
  bool CanGoPrevious() const { return mpris_.CanGoPrevious(); }
  bool CanPlay() const { return mpris_.CanPlay(); }
  bool CanPause() const { return mpris_.CanPause(); }
  bool CanControl() const { return true; }
  bool CanSeek() const { return false; }
  bool Shuffle() const { return mpris_.Shuffle(); }
  void SetShuffle(bool shuffle) { mpris_.SetShuffle(shuffle); }
  QString LoopStatus() const { return mpris_.LoopStatus(); }
  void SetLoopStatus(const QString &status) { mpris_.SetLoopStatus(status); }

 public slots:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong offset);
  void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
  void OpenUri(const QString &uri, const QDBusMessage &message);

 signals:
  void Seeked(qlonglong position);

 private:
  Mpris &mpris_;
};

}  // namespace tallowick
