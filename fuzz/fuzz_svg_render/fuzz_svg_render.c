/* Fuzzes quillora_svg_render. The first byte picks the image size (mostly small, sometimes up
 * to 1024), the rest is the document. Besides the sanitizers' checks, a rejected call must leave
 * the caller's buffer untouched. */
#include "uSvgRender.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int px;
    size_t bytes, i;
    unsigned char *rgba;

    if (size < 1)
        return 0;
    px = data[0] < 240 ? 1 + data[0] % 96 : 256 << ((data[0] - 240) % 3);
    bytes = (size_t)px * (size_t)px * 4;
    rgba = (unsigned char *)malloc(bytes);
    if (rgba == NULL)
        return 0;
    memset(rgba, 0xA5, bytes);
    if (quillora_svg_render((const char *)data + 1, size - 1, rgba, px) == 0) {
        for (i = 0; i < bytes; i++)
            if (rgba[i] != 0xA5)
                abort();
    }
    free(rgba);
    return 0;
}
