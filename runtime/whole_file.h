// Files a user names on a command line or a peer names in a request, read or
// written whole. Reading takes only a regular file up to a bound: a FIFO
// would block and a device such as /dev/zero never ends. Writing reports
// every failure, a full disk included, instead of leaving a cut file behind.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string_view>

namespace corvane {

// The file's bytes in *out; false with "cannot read PATH: why" in *error.
bool read_whole_file(const QString& path, qint64 max_bytes, QByteArray* out, QString* error);

// Replaces the file's content with `data`; false with "cannot write PATH: why".
bool write_whole_file(const QString& path, std::string_view data, QString* error);

}  // namespace corvane
