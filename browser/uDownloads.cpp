/*
 * Picks the folder for downloads and reduces a suggested name to one plain file name. The name
 * passes through fixed steps: last path element, control characters, leading dots, length,
 * fallback.
 */
#include "uDownloads.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{
constexpr std::size_t MaxFileNameBytes = 255;

bool IsContinuationByte(unsigned char Byte)
{
    return (Byte & 0xC0) == 0x80;
}
} // namespace

std::string SystemDownloadsFolder()
{
    const QString Folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!Folder.isEmpty() && QFileInfo(Folder).isDir())
        return Folder.toStdString();
    return QDir::homePath().toStdString();
}

std::string SanitizeDownloadFileName(const std::string &Suggested)
{
    const std::size_t Separator = Suggested.find_last_of("/\\");
    const std::string Last = Separator == std::string::npos ? Suggested : Suggested.substr(Separator + 1);
    std::string Name;
    for (std::size_t i = 0; i < Last.size(); ++i) {
        const auto Byte = static_cast<unsigned char>(Last[i]);
        if (Byte < 0x20 || Byte == 0x7F)
            continue;
        // The C1 controls U+0080..U+009F, encoded as C2 80..C2 9F.
        if (Byte == 0xC2 && i + 1 < Last.size() && static_cast<unsigned char>(Last[i + 1]) <= 0x9F &&
            IsContinuationByte(static_cast<unsigned char>(Last[i + 1]))) {
            ++i;
            continue;
        }
        Name += Last[i];
    }
    // Runs after the control characters are gone; otherwise one placed before a dot would hide
    // that dot from this step.
    const std::size_t FirstKept = Name.find_first_not_of('.');
    Name.erase(0, FirstKept == std::string::npos ? Name.size() : FirstKept);
    if (Name.size() > MaxFileNameBytes) {
        std::size_t Cut = MaxFileNameBytes;
        // Name[Cut] is the first byte dropped. With 254 ASCII bytes followed by a two-byte
        // character, byte 255 is a continuation byte, so Cut moves to 254 and the whole character
        // goes.
        while (Cut > 0 && IsContinuationByte(static_cast<unsigned char>(Name[Cut])))
            --Cut;
        Name.resize(Cut);
    }
    return Name.empty() ? "download" : Name;
}
