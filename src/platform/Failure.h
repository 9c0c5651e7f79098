// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A failure that a reporting procedure shows: a description and, where the program uses one, an error number.
#include <QString>
#include <stdexcept>

namespace tallowick {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const QString &description, int number = 0)
      : std::runtime_error(description.toStdString()), description_(description), number_(number) {}
  const QString &Description() const { return description_; }
  int Number() const { return number_; }

 private:
  QString description_;
  int number_;
};

// Every error number the program raises or tests for.
inline constexpr int kErrInvalidProcedureCall = 5;
inline constexpr int kErrOverflow = 6;
inline constexpr int kErrTypeMismatch = 13;
inline constexpr int kErrFileNotFound = 53;
inline constexpr int kErrPathFileAccess = 75;
inline constexpr int kErrInvalidPropertyValue = 380;
inline constexpr int kErrInvalidPicture = 481;
inline constexpr int kErrIndexOutOfBounds = 35600;
inline constexpr int kErrPermissionDenied = 70;
inline constexpr int kErrPathNotFound = 76;
inline constexpr int kErrFileNameBufferTooSmall = 20476;

}  // namespace tallowick
