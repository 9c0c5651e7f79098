// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Mpris.h"

#include "desktop/RunningCopy.h"
#include "platform/LocalPath.h"
#include "playback/PlaybackSession.h"
#include "playback/Transport.h"
#include "playback/clsMusic.h"
#include "playlist/Playlist.h"

#include <unistd.h>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace tallowick {

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
const QString kTrackPrefix = QStringLiteral("/io/github/merrowfen/Tallowick/Track/");
// The selected entry while no file is open: no file, no track number.
const QString kSelectedTrack = QStringLiteral("/io/github/merrowfen/Tallowick/Selected");
const QString kLoopPlaylist = QStringLiteral("Playlist");
const QString kLoopTrack = QStringLiteral("Track");
const QString kLoopNone = QStringLiteral("None");
constexpr qsizetype kMaxKnownTags = 256;
// Tags of a local file take a few milliseconds to read; a card shows the file's name after this.
constexpr int kTagsWaitMs = 100;
// A media key pressed while a handler waits (the tray balloon, a message) acts once it is done, within this.
constexpr int kCommandWaitMs = 8000;
constexpr int kCommandRetryMs = 50;
// Refused to a newcomer while the close runs: it then waits for the name to come free.
const QString &kClosingError = kRunningCopyClosingError;

}  // namespace

Mpris::Mpris(PlaybackSession &session, IMediaTags &tags, INotices &notices, QObject *parent)
    : QObject(parent), session_(session), tags_(tags), notices_(notices) {
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);
  new RunningCopyAdaptor(this);

  // Queued: a caption changes in the middle of a handler, and the list selection before the file opens.
  const auto refreshLater = [this] { QMetaObject::invokeMethod(this, &Mpris::Refresh, Qt::QueuedConnection); };
  Transport &transport = session_.Transport();
  connect(&transport, &Transport::StateChanged, this, refreshLater);
  // Every file opened is a new track, also the one that just ended, started again; its length is known now.
  connect(&transport, &Transport::FileOpened, this, [this, refreshLater] {
    ++opened_;
    ended_ = false;
    // Read again: the file may have been rewritten since it was last heard.
    const QString path = session_.Player().FileName();
    known_.remove(path);
    asked_.remove(path);
    heldFor_.clear();
    RequestTags(path);
    refreshLater();
  });
  // Silence after the last file, or after one that could not go on, is announced as such; queued behind the
  // end-of-track check, so a file that follows is announced instead.
  connect(&transport, &Transport::StreamEnded, this, [this, refreshLater] {
    ended_ = true;
    refreshLater();
  });
  Playlist &list = session_.List();
  connect(&list, &Playlist::SelectionChanged, this, refreshLater);
  connect(&list, &QAbstractItemModel::dataChanged, this, refreshLater);
  connect(&list, &QAbstractItemModel::modelReset, this, refreshLater);
  connect(&list, &QAbstractItemModel::rowsInserted, this, refreshLater);
  connect(&list, &QAbstractItemModel::rowsRemoved, this, refreshLater);
  SoundSettings &sound = session_.Sound();
  connect(&sound, &SoundSettings::LevelCaptionChanged, this, refreshLater);
  connect(&sound, &SoundSettings::PlayOrderSaved, this, refreshLater);
  connect(&sound, &SoundSettings::SettingsChanged, this, refreshLater);
  connect(&tags_, &IMediaTags::TagsRead, this, &Mpris::TagsRead);
  hold_.setSingleShot(true);
  hold_.setInterval(kTagsWaitMs);
  connect(&hold_, &QTimer::timeout, this, &Mpris::Refresh);

  RequestTags(DescribedFile());
  announced_ = PlayerSnapshot();
}

Mpris::~Mpris() {
  if (registered_) connection_.unregisterObject(kMprisObjectPath);
}

QString Mpris::Register(QDBusConnection connection) {
  if (!connection.isConnected()) return {};
  if (!connection.registerObject(kMprisObjectPath, this, QDBusConnection::ExportAdaptors)) return {};
  QString name = kMprisServicePrefix;
  if (!connection.registerService(name)) {
    name = kMprisServicePrefix + QStringLiteral(".instance") + QString::number(::getpid());
    if (!connection.registerService(name)) {
      connection.unregisterObject(kMprisObjectPath);
      return {};
    }
  }
  connection_ = connection;
  registered_ = true;
  return name;
}

// ---- commands ----------------------------------------------------------------------------------------------
// Each runs the window's handlers, chosen by what is heard and by the captions those handlers read, so that none
// of them answers with a message: the Pause/Resume handler only where it pauses or resumes, the Start/Stop handler
// only where it stops or starts.

void Mpris::Post(void (Mpris::*command)()) { QMetaObject::invokeMethod(this, command, Qt::QueuedConnection); }

void Mpris::PostWhenFree(void (Mpris::*command)()) {
  const QDeadlineTimer deadline(kCommandWaitMs);
  QMetaObject::invokeMethod(
      this, [this, command, deadline] { RunWhenFree(command, deadline); }, Qt::QueuedConnection);
}

void Mpris::RunWhenFree(void (Mpris::*command)(), QDeadlineTimer deadline) {
  const HandlerGate &gate = session_.Gate();
  if (gate.Busy() && !gate.Closed()) {
    if (!deadline.hasExpired())
      QTimer::singleShot(kCommandRetryMs, this, [this, command, deadline] { RunWhenFree(command, deadline); });
    return;
  }
  (this->*command)();
}

template <class Body>
bool Mpris::Run(Body &&body) {
  HandlerGate &gate = session_.Gate();
  // As a hot key: nothing from the bus runs inside the wait of another handler.
  if (gate.Busy()) return false;
  const Transport::MessagesTo notices(session_.Transport(), notices_);
  return gate.Run(std::forward<Body>(body));
}

void Mpris::AnnounceAgain(const QString &property) {
  announced_.remove(property);
  QMetaObject::invokeMethod(this, &Mpris::Refresh, Qt::QueuedConnection);
}

void Mpris::PlayBody() {
  Transport &transport = session_.Transport();
  switch (WhatIsHeard()) {
    case Heard::Playing:
      return;
    case Heard::Paused:
      // Under "Pause" the handler pauses first; the second press resumes.
      for (int press = 0; press < 2 && WhatIsHeard() == Heard::Paused &&
                          (transport.State() == PlaybackState::Paused || transport.IsPlaying());
           ++press)
        transport.PauseOrResume();
      return;
    case Heard::Nothing:
      break;
  }
  const Playlist &list = session_.List();
  if (list.Count() == 0) return;
  // The captions may offer Stop with nothing heard (started on an empty list, a file that did not open).
  if (transport.StopOffered()) transport.StartOrStop();
  // The entry the card shows is the one that plays, as a click on it in the list would play it.
  if (const int shown = list.SelectedPosition(); shown >= 1 && shown <= list.Count()) {
    transport.SetPlaySelectedNext(true);
    transport.SetPlayRequestIndex(shown);
  }
  // Only a file the end-of-track check started under "Start" leaves IsPlaying set: Start would refuse.
  if (transport.IsPlaying())
    transport.Next();
  else
    transport.StartOrStop();
}

void Mpris::PauseBody() {
  Transport &transport = session_.Transport();
  // Under "Resume" (a file the end-of-track check started) the handler resumes first; the second press pauses.
  for (int press = 0; press < 2 && WhatIsHeard() == Heard::Playing &&
                      (transport.State() == PlaybackState::Paused || transport.IsPlaying());
       ++press)
    transport.PauseOrResume();
}

void Mpris::PlayPause() {
  Run([this] { WhatIsHeard() == Heard::Playing ? PauseBody() : PlayBody(); });
}

void Mpris::Play() {
  Run([this] { PlayBody(); });
}

void Mpris::Pause() {
  Run([this] { PauseBody(); });
}

void Mpris::Stop() {
  Transport &transport = session_.Transport();
  Run([&] {
    if (transport.StopOffered()) transport.StartOrStop();
    // A file the end-of-track check started under "Start": the Start/Stop handler would only say to stop first,
    // so the one handler that silences it pauses it.
    if (WhatIsHeard() == Heard::Playing) PauseBody();
  });
}

void Mpris::Next() {
  Run([this] {
    if (CanGoNext()) session_.Transport().Next();
  });
}

void Mpris::Previous() {
  Run([this] {
    if (CanGoPrevious()) session_.Transport().Previous();
  });
}

void Mpris::Raise() { emit RaiseRequested(); }

void Mpris::RaiseWith(const QString &activationToken, const QString &startupId) {
  emit ActivationHanded(activationToken, startupId);
  emit RaiseRequested();
}

bool Mpris::Closing() const { return session_.Gate().Closed(); }

void Mpris::Quit() { emit QuitRequested(); }

// ---- properties ---------------------------------------------------------------------------------------------

Mpris::Heard Mpris::WhatIsHeard() const {
  const clsMusic &player = session_.Player();
  if (player.FileName().isEmpty()) return Heard::Nothing;
  switch (player.State()) {
    case kPlayerPlaying: {
      if (ended_) return Heard::Nothing;
      // A file standing at its end is silent while the end-of-track check waits (a message, a held check).
      const double length = player.duration();
      return length > 0 && player.Position() >= length ? Heard::Nothing : Heard::Playing;
    }
    case kPlayerPaused:
      return Heard::Paused;
    default:
      return Heard::Nothing;
  }
}

QString Mpris::PlaybackStatus() const {
  switch (WhatIsHeard()) {
    case Heard::Playing:
      return QStringLiteral("Playing");
    case Heard::Paused:
      return QStringLiteral("Paused");
    case Heard::Nothing:
      break;
  }
  return QStringLiteral("Stopped");
}

bool Mpris::CanGoNext() const { return session_.List().Count() > 0; }

// Also with the list emptied under a file still heard: a desktop hides a player that cannot play.
bool Mpris::CanPlay() const { return CanGoNext() || WhatIsHeard() != Heard::Nothing; }

bool Mpris::CanPause() const { return WhatIsHeard() != Heard::Nothing && session_.Transport().IsPlaying(); }

bool Mpris::Shuffle() const { return session_.Transport().PlaysRandomly(); }

void Mpris::SetShuffle(bool shuffle) {
  const Transport &transport = session_.Transport();
  const bool ran = Run([&] {
    if (shuffle && !transport.PlaysRandomly())
      session_.Sound().RequestPlayOrder(true, false);
    else if (!shuffle && transport.PlaysRandomly())
      session_.Sound().RequestPlayOrder(false, true);
  });
  if (!ran) AnnounceAgain(QStringLiteral("Shuffle"));
}

QString Mpris::LoopStatus() const {
  const Transport &transport = session_.Transport();
  return transport.PlaysRandomly() || transport.PlaysInOrder() ? kLoopPlaylist : kLoopTrack;
}

void Mpris::SetLoopStatus(const QString &status) {
  const Transport &transport = session_.Transport();
  Run([&] {
    const bool eitherOrder = transport.PlaysRandomly() || transport.PlaysInOrder();
    if (status == kLoopTrack && eitherOrder)
      session_.Sound().RequestPlayOrder(false, false);
    else if ((status == kLoopPlaylist || status == kLoopNone) && !eitherOrder)
      session_.Sound().RequestPlayOrder(false, true);
  });
  // "None" reads back as "Playlist", and a dropped or unknown value as what is in force.
  AnnounceAgain(QStringLiteral("LoopStatus"));
}

QString Mpris::DescribedFile() const {
  if (WhatIsHeard() != Heard::Nothing) return session_.Player().FileName();
  const Playlist &list = session_.List();
  const int position = list.SelectedPosition();
  return position >= 1 && position <= list.Count() ? list.TextAt(position) : QString();
}

QVariantMap Mpris::Metadata() const {
  const QString path = DescribedFile();
  if (path.isEmpty()) return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
  const clsMusic &player = session_.Player();
  const bool isOpen = WhatIsHeard() != Heard::Nothing && player.FileName() == path;
  const QString track = isOpen ? kTrackPrefix + QString::number(opened_) : kSelectedTrack;
  const MediaTags tags = known_.value(path);
  QVariantMap map;
  map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track)));
  map.insert(QStringLiteral("xesam:url"), QString::fromLatin1(UrlFromPath(path)));
  map.insert(QStringLiteral("xesam:title"),
             tags.title.isEmpty() ? DisplayPath(QFileInfo(path).completeBaseName()) : tags.title);
  // Lists of strings, as the interface defines them: some desktops drop a plain string.
  if (!tags.artist.isEmpty()) map.insert(QStringLiteral("xesam:artist"), QStringList{tags.artist});
  if (!tags.album.isEmpty()) map.insert(QStringLiteral("xesam:album"), tags.album);
  if (!tags.comment.isEmpty()) map.insert(QStringLiteral("xesam:comment"), QStringList{tags.comment});
  if (!tags.genre.isEmpty()) map.insert(QStringLiteral("xesam:genre"), QStringList{tags.genre});
  if (isOpen) {
    const double seconds = player.duration();
    if (seconds > 0 && std::isfinite(seconds))
      map.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(std::llround(seconds * 1e6)));
  }
  return map;
}

void Mpris::RequestTags(const QString &path) {
  if (path.isEmpty() || known_.contains(path) || asked_.contains(path)) return;
  asked_.insert(path);
  tags_.Request(path);
}

bool Mpris::HoldsForTags(const QString &path) {
  if (path.isEmpty() || !asked_.contains(path)) return false;
  if (heldFor_ != path) {
    heldFor_ = path;
    hold_.start();
  }
  return hold_.isActive();
}

void Mpris::TagsRead(const QString &path, const MediaTags &tags) {
  asked_.remove(path);
  if (known_.size() >= kMaxKnownTags) known_.clear();
  known_.insert(path, tags);
  if (path == DescribedFile()) Refresh();
}

double Mpris::Volume() const {
  return double(session_.Sound().Level() - kSlider1Range.minimum) /
         double(kSlider1Range.maximum - kSlider1Range.minimum);
}

void Mpris::SetVolume(double volume) {
  if (!std::isnan(volume)) {
    volume = std::clamp(volume, 0.0, 1.0);
    // Asked of whoever shows the level, so it moves as if the user had moved it: saved and applied.
    Run([&] {
      session_.Sound().RequestLevel(
          kSlider1Range.minimum +
          static_cast<int>(std::lround(volume * (kSlider1Range.maximum - kSlider1Range.minimum))));
    });
  }
  // Also when the level stays where it was (rounded to it, dropped): the client must learn where it stands.
  AnnounceAgain(QStringLiteral("Volume"));
}

double Mpris::Rate() const { return session_.Sound().RateInForce(); }

void Mpris::SetRate(double rate) {
  if (!std::isnan(rate)) {
    Run([&] {
      // A rate of 0 is how a client asks for a pause.
      if (rate <= 0)
        PauseBody();
      else
        session_.Sound().RequestSpeed(
            static_cast<int>(std::lround(std::clamp(rate, kLeastRate, kGreatestRate) * kSpeedDivisor)));
    });
  }
  AnnounceAgain(QStringLiteral("Rate"));
}

qlonglong Mpris::Position() const {
  // Stopped, the card's clock stands at 0.
  if (WhatIsHeard() == Heard::Nothing) return 0;
  const double seconds = session_.Player().Position();
  return seconds > 0 && std::isfinite(seconds) ? static_cast<qlonglong>(std::llround(seconds * 1e6)) : 0;
}

QVariantMap Mpris::PlayerSnapshot() const {
  return {{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
          {QStringLiteral("Metadata"), Metadata()},
          {QStringLiteral("Volume"), Volume()},
          {QStringLiteral("Rate"), Rate()},
          {QStringLiteral("CanPlay"), CanPlay()},
          {QStringLiteral("CanPause"), CanPause()},
          {QStringLiteral("CanGoNext"), CanGoNext()},
          {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
          {QStringLiteral("Shuffle"), Shuffle()},
          {QStringLiteral("LoopStatus"), LoopStatus()}};
}

void Mpris::Refresh() {
  const QString described = DescribedFile();
  RequestTags(described);
  if (HoldsForTags(described)) return;
  const QVariantMap now = PlayerSnapshot();
  QVariantMap changed;
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (announced_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  if (changed.isEmpty()) return;
  announced_ = now;
  emit PlayerPropertiesChanged(changed);
  if (!registered_) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(kMprisObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  connection_.send(signal);
}

// ---- adaptors -----------------------------------------------------------------------------------------------

MprisRootAdaptor::MprisRootAdaptor(Mpris *parent) : QDBusAbstractAdaptor(parent), mpris_(*parent) {}

void MprisRootAdaptor::Raise(const QDBusMessage &message) {
  if (mpris_.Closing()) {
    message.setDelayedReply(true);
    mpris_.Connection().send(message.createErrorReply(kClosingError, QStringLiteral("Tallowick is closing")));
    return;
  }
  mpris_.Post(&Mpris::Raise);
}

RunningCopyAdaptor::RunningCopyAdaptor(Mpris *parent) : QDBusAbstractAdaptor(parent), mpris_(*parent) {}

void RunningCopyAdaptor::Raise(const QVariantMap &platformData, const QDBusMessage &message) {
  if (mpris_.Closing()) {
    message.setDelayedReply(true);
    mpris_.Connection().send(message.createErrorReply(kClosingError, QStringLiteral("Tallowick is closing")));
    return;
  }
  const QString token = platformData.value(QStringLiteral("activation-token")).toString();
  const QString startupId = platformData.value(QStringLiteral("desktop-startup-id")).toString();
  QMetaObject::invokeMethod(
      &mpris_, [this, token, startupId] { mpris_.RaiseWith(token, startupId); }, Qt::QueuedConnection);
}

void MprisRootAdaptor::Quit() { mpris_.Post(&Mpris::Quit); }

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris *parent) : QDBusAbstractAdaptor(parent), mpris_(*parent) {}

QString MprisPlayerAdaptor::PlaybackStatus() const { return mpris_.PlaybackStatus(); }
double MprisPlayerAdaptor::MinimumRate() const { return kLeastRate; }
double MprisPlayerAdaptor::MaximumRate() const { return kGreatestRate; }
QVariantMap MprisPlayerAdaptor::Metadata() const { return mpris_.Metadata(); }
double MprisPlayerAdaptor::Volume() const { return mpris_.Volume(); }
void MprisPlayerAdaptor::SetVolume(double volume) { mpris_.SetVolume(volume); }
qlonglong MprisPlayerAdaptor::Position() const { return mpris_.Position(); }

void MprisPlayerAdaptor::Next() { mpris_.PostWhenFree(&Mpris::Next); }
void MprisPlayerAdaptor::Previous() { mpris_.PostWhenFree(&Mpris::Previous); }
void MprisPlayerAdaptor::Pause() { mpris_.PostWhenFree(&Mpris::Pause); }
void MprisPlayerAdaptor::PlayPause() { mpris_.PostWhenFree(&Mpris::PlayPause); }
void MprisPlayerAdaptor::Stop() { mpris_.PostWhenFree(&Mpris::Stop); }
void MprisPlayerAdaptor::Play() { mpris_.PostWhenFree(&Mpris::Play); }

// The player cannot seek (CanSeek is false), so these are accepted and ignored, as MPRIS asks.
void MprisPlayerAdaptor::Seek(qlonglong) {}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString &, const QDBusMessage &message) {
  message.setDelayedReply(true);
  mpris_.Connection().send(
      message.createErrorReply(QDBusError::NotSupported, QStringLiteral("Tallowick opens no addresses")));
}

}  // namespace tallowick
