// Build tool: draws one of our SVG assets with libquillora_svg and writes it as PNG, or as an
// icon file (".ico", one PNG image inside) for the application icon, so that every build uses
// the library the program loads.
//   quillora_svg_to_png INPUT.svg OUTPUT.png|OUTPUT.ico SIZE

#include "uSvgRender.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
int Fail(const std::string &Message)
{
    std::fprintf(stderr, "quillora_svg_to_png: %s\n", Message.c_str());
    return 1;
}

void PutLe16(QByteArray &Out, int Value)
{
    Out.append(static_cast<char>(Value & 0xff));
    Out.append(static_cast<char>((Value >> 8) & 0xff));
}

void PutLe32(QByteArray &Out, qint64 Value)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
        Out.append(static_cast<char>((Value >> Shift) & 0xff));
}
} // namespace

int main(int Argc, char **Argv)
{
    if (Argc != 4)
        return Fail("usage: quillora_svg_to_png INPUT.svg OUTPUT.png|OUTPUT.ico SIZE");
    const std::string Input = Argv[1], Output = Argv[2];
    const int Size = std::atoi(Argv[3]);
    std::ifstream File(Input, std::ios::binary);
    const std::vector<char> Text((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    if (!File.good() && !File.eof())
        return Fail("cannot read " + Input);
    std::vector<unsigned char> Pixels(static_cast<std::size_t>(Size > 0 ? Size : 0) * Size * 4);
    if (Size < 1 || quillora_svg_render(Text.data(), Text.size(), Pixels.data(), Size) != 1)
        return Fail("libquillora_svg could not draw " + Input);
    QImage Image(Size, Size, QImage::Format_RGBA8888);
    for (int y = 0; y < Size; ++y)
        std::memcpy(Image.scanLine(y), Pixels.data() + static_cast<std::size_t>(y) * Size * 4,
                    static_cast<std::size_t>(Size) * 4);

    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    if (!Image.save(&Buffer, "PNG"))
        return Fail("cannot encode " + Output);
    QByteArray Data = Png;
    if (Output.size() > 4 && Output.compare(Output.size() - 4, 4, ".ico") == 0) {
        // ICONDIR and one ICONDIRENTRY pointing at the PNG (0 in a size byte means 256).
        Data.clear();
        PutLe16(Data, 0);
        PutLe16(Data, 1);
        PutLe16(Data, 1);
        Data.append(static_cast<char>(Size >= 256 ? 0 : Size));
        Data.append(static_cast<char>(Size >= 256 ? 0 : Size));
        Data.append('\0');
        Data.append('\0');
        PutLe16(Data, 1);
        PutLe16(Data, 32);
        PutLe32(Data, Png.size());
        PutLe32(Data, 6 + 16);
        Data.append(Png);
    }
    QFile Out(QString::fromStdString(Output));
    if (!Out.open(QIODevice::WriteOnly) || Out.write(Data) != Data.size())
        return Fail("cannot write " + Output);
    return 0;
}
