// Picture files that cannot be read, for the roads that open them: a text
// file named as a picture, a picture cut short, one whose header claims
// 100000 by 100000 pixels (more than any reader allows itself), and one whole
// in structure whose pixel data fail their own check.
#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <vector>

struct BadPicture {
    const char* what;
    QString path;
};

namespace BadPictures {

inline QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG chunk with its length and CRC.
inline QByteArray Chunk(const char type[4], const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : body) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    QByteArray out(4, '\0');
    qToBigEndian<std::uint32_t>(std::uint32_t(data.size()), out.data());
    QByteArray tail(4, '\0');
    qToBigEndian<std::uint32_t>(crc, tail.data());
    return out + body + tail;
}

inline QByteArray Huge()
{
    QByteArray header(13, '\0');
    qToBigEndian<std::uint32_t>(100000, header.data());
    qToBigEndian<std::uint32_t>(100000, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", QByteArray()) +
           Chunk("IEND", QByteArray());
}

// The PNG with the last byte of its pixel data (the compressed stream's own
// check) flipped, every chunk's CRC still right.
inline QByteArray CorruptInside(const QByteArray& png)
{
    QByteArray out = png.left(8);
    qsizetype lastData = -1;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qsizetype(qFromBigEndian<std::uint32_t>(png.constData() + at));
        if (png.mid(at + 4, 4) == "IDAT") lastData = out.size();
        out += png.mid(at, 12 + length);
        at += 12 + length;
    }
    if (lastData < 0) return QByteArray();
    const qsizetype length = qsizetype(qFromBigEndian<std::uint32_t>(out.constData() + lastData));
    QByteArray data = out.mid(lastData + 8, length);
    data[length - 1] = char(data[length - 1] ^ 0x55);
    return out.left(lastData) + Chunk("IDAT", data) + out.mid(lastData + 12 + length);
}

inline bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Writes the four into `folder`; empty when one could not be written.
inline std::vector<BadPicture> Make(const QString& folder)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    const std::vector<std::pair<BadPicture, QByteArray>> files = {
        {{"a text file named .png", folder + QStringLiteral("/notpic.png")}, "these are notes, not a picture\n"},
        {{"a picture cut short", folder + QStringLiteral("/cut.png")}, Png(image).left(60)},
        {{"a header claiming 100000 x 100000 pixels", folder + QStringLiteral("/huge.png")}, Huge()},
        {{"a picture whole in structure but corrupt inside", folder + QStringLiteral("/inside.png")},
         CorruptInside(Png(image))},
    };
    std::vector<BadPicture> written;
    for (const auto& [picture, bytes] : files) {
        if (!Write(picture.path, bytes)) return {};
        written.push_back(picture);
    }
    return written;
}

} // namespace BadPictures
