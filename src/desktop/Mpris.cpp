// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Mpris.h"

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
constexpr qsizetype kMaxKnownTags = 256;

}  // namespace

Mpris::Mpris(PlaybackSession &session, IMediaTags &tags, QObject *parent)
    : QObject(parent), session_(session), tags_(tags) {
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);

  // Queued: a caption changes in the middle of a handler, and the list selection before the file opens.
  const auto refreshLater = [this] { QMetaObject::invokeMethod(this, &Mpris::Refresh, Qt::QueuedConnection); };
  Transport &transport = session_.Transport();
  connect(&transport, &Transport::StateChanged, this, refreshLater);
  // Every file opened is a new track, also the one that just ended, started again; its length is known now.
  connect(&transport, &Transport::FileOpened, this, [this, refreshLater] {
    ++opened_;
    // Asked again: the file may have been rewritten since it was last heard.
    asked_.remove(session_.Player().FileName());
    RequestTags(session_.Player().FileName());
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
  connect(&tags_, &IMediaTags::TagsRead, this, &Mpris::TagsRead);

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

template <class Body>
void Mpris::Run(Body &&body) {
  session_.Gate().Run(std::forward<Body>(body));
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
  if (session_.List().Count() == 0) return;
  // The captions may offer Stop with nothing heard (started on an empty list, a file that did not open).
  if (transport.StopOffered()) transport.StartOrStop();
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

void Mpris::Quit() { emit QuitRequested(); }

// ---- properties ---------------------------------------------------------------------------------------------

Mpris::Heard Mpris::WhatIsHeard() const {
  const clsMusic &player = session_.Player();
  if (player.FileName().isEmpty()) return Heard::Nothing;
  switch (player.State()) {
    case kPlayerPlaying: {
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

bool Mpris::CanPlay() const { return CanGoNext() || WhatIsHeard() == Heard::Paused; }

bool Mpris::CanPause() const { return WhatIsHeard() != Heard::Nothing && session_.Transport().IsPlaying(); }

bool Mpris::Shuffle() const { return session_.Transport().PlaysRandomly(); }

void Mpris::SetShuffle(bool shuffle) {
  const Transport &transport = session_.Transport();
  if (shuffle && !transport.PlaysRandomly())
    session_.Sound().RequestPlayOrder(true, false);
  else if (!shuffle && transport.PlaysRandomly())
    session_.Sound().RequestPlayOrder(false, true);
}

QString Mpris::LoopStatus() const {
  const Transport &transport = session_.Transport();
  return transport.PlaysRandomly() || transport.PlaysInOrder() ? kLoopPlaylist : kLoopTrack;
}

void Mpris::SetLoopStatus(const QString &status) {
  const Transport &transport = session_.Transport();
  const bool eitherOrder = transport.PlaysRandomly() || transport.PlaysInOrder();
  if (status == kLoopTrack && eitherOrder) {
    session_.Sound().RequestPlayOrder(false, false);
  } else if (status == kLoopPlaylist && !eitherOrder) {
    session_.Sound().RequestPlayOrder(false, true);
  } else if (status != kLoopTrack && status != kLoopPlaylist) {
    // The client shows what it asked for until it hears otherwise.
    announced_.remove(QStringLiteral("LoopStatus"));
    QMetaObject::invokeMethod(this, &Mpris::Refresh, Qt::QueuedConnection);
  }
}

QString Mpris::DescribedFile() const {
  const QString heard = session_.Player().FileName();
  if (!heard.isEmpty()) return heard;
  const Playlist &list = session_.List();
  const int position = list.SelectedPosition();
  return position >= 1 && position <= list.Count() ? list.TextAt(position) : QString();
}

QVariantMap Mpris::Metadata() const {
  const QString path = DescribedFile();
  if (path.isEmpty()) return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
  const clsMusic &player = session_.Player();
  const bool isOpen = player.FileName() == path;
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
  if (std::isnan(volume)) return;
  volume = std::clamp(volume, 0.0, 1.0);
  // Asked of whoever shows the level, so it moves as if the user had moved it: saved and applied.
  session_.Sound().RequestLevel(
      kSlider1Range.minimum + static_cast<int>(std::lround(volume * (kSlider1Range.maximum - kSlider1Range.minimum))));
}

qlonglong Mpris::Position() const {
  const clsMusic &player = session_.Player();
  if (player.FileName().isEmpty()) return 0;
  const double seconds = player.Position();
  return seconds > 0 && std::isfinite(seconds) ? static_cast<qlonglong>(std::llround(seconds * 1e6)) : 0;
}

QVariantMap Mpris::PlayerSnapshot() const {
  return {{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
          {QStringLiteral("Metadata"), Metadata()},
          {QStringLiteral("Volume"), Volume()},
          {QStringLiteral("CanPlay"), CanPlay()},
          {QStringLiteral("CanPause"), CanPause()},
          {QStringLiteral("CanGoNext"), CanGoNext()},
          {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
          {QStringLiteral("Shuffle"), Shuffle()},
          {QStringLiteral("LoopStatus"), LoopStatus()}};
}

void Mpris::Refresh() {
  RequestTags(DescribedFile());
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

void MprisRootAdaptor::Raise() { mpris_.Post(&Mpris::Raise); }

void MprisRootAdaptor::Quit() { mpris_.Post(&Mpris::Quit); }

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris *parent) : QDBusAbstractAdaptor(parent), mpris_(*parent) {}

QString MprisPlayerAdaptor::PlaybackStatus() const { return mpris_.PlaybackStatus(); }
QVariantMap MprisPlayerAdaptor::Metadata() const { return mpris_.Metadata(); }
double MprisPlayerAdaptor::Volume() const { return mpris_.Volume(); }
void MprisPlayerAdaptor::SetVolume(double volume) { mpris_.SetVolume(volume); }
qlonglong MprisPlayerAdaptor::Position() const { return mpris_.Position(); }

void MprisPlayerAdaptor::Next() { mpris_.Post(&Mpris::Next); }
void MprisPlayerAdaptor::Previous() { mpris_.Post(&Mpris::Previous); }
void MprisPlayerAdaptor::Pause() { mpris_.Post(&Mpris::Pause); }
void MprisPlayerAdaptor::PlayPause() { mpris_.Post(&Mpris::PlayPause); }
void MprisPlayerAdaptor::Stop() { mpris_.Post(&Mpris::Stop); }
void MprisPlayerAdaptor::Play() { mpris_.Post(&Mpris::Play); }

// The player cannot seek (CanSeek is false), so these are accepted and ignored, as MPRIS asks.
void MprisPlayerAdaptor::Seek(qlonglong) {}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString &, const QDBusMessage &message) {
  message.setDelayedReply(true);
  mpris_.Connection().send(
      message.createErrorReply(QDBusError::NotSupported, QStringLiteral("Tallowick opens no addresses")));
}

}  // namespace tallowick
