/*
 * Helpers shared by the app tests: UTF-8 literals as QString, the key images
 * the window tests open (a valid one with a chosen number of event blocks, one
 * that fails the signature test), and whole-file reads and writes.
 *
 * GUI thread of a Qt Test program only; WriteFile reports a failure through
 * the running test function (QVERIFY/QCOMPARE), the others return values.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "decoder/key_image.h"

namespace tarnik::app::testing {

inline QString U(const char* text) { return QString::fromUtf8(text); }

// A valid image with n event blocks; block i has the day i % 31 + 1, load data
// on every second block, and a sensor fault on every third.
inline KeyImage GoodImage(std::uint16_t blocks) {
  KeyImageBuilder b;
  b.Valid().U16(102, blocks).U16(22, 1000).U16(44, 500).U16(66, 3200).U16(88, 100);
  const std::size_t fit = std::min<std::size_t>(blocks, KeyImage::kMaxBlocks);
  for (std::size_t i = 0; i < fit; ++i) {
    const auto day = static_cast<std::uint8_t>(i % 31 + 1);
    const std::uint8_t flags =
        static_cast<std::uint8_t>((i % 2 == 0 ? 0x40 : 0x00) | (i % 3 == 0 ? 0x01 : 0x00));
    b.Block(i, {day, 3, 10, 20, 30, 0, 1, 2, 0xF4, 0x01, 0xA5, 0x90, flags});
  }
  return b.Build();
}

// An image whose signature bytes are AA 55 0A instead of AA 55 0B.
inline KeyImage BadImage() { return KeyImageBuilder().U8(1, 0xAA).U8(2, 0x55).U8(3, 0x0A).Build(); }

// The 65536 bytes of an image, as a .512 file holds them.
inline QByteArray BytesOf(const KeyImage& image) {
  return QByteArray(reinterpret_cast<const char*>(image.AllBytes().data()),
                    static_cast<qsizetype>(image.AllBytes().size()));
}

// Writes bytes to path; the calling test fails when the file cannot be written.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// The whole file, or nothing when it cannot be opened.
inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace tarnik::app::testing
