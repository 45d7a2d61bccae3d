// The media module's entry: the one symbol the module exports.
#include "tools/media/media.h"

extern "C" __attribute__((visibility("default"))) const tools::media::Table* selfshow_media()
{
    using namespace tools::media;
    static const Table table{tableversion, sizeof(Table), readheif,     readjxl,
                             readsvg,      readvideo,     videoencoder, videoready};
    return &table;
}
