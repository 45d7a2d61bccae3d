// The readers of the preparation that rest on the format libraries
// (libjpeg-turbo, giflib, libwebp, libpng: tools/prepare/jpeg.cpp, gif.cpp,
// webp.cpp, pngread.cpp), which the browser's build does not have.  There a
// JPEG, GIF, WebP or APNG is refused, and a PNG with transparency shown as
// the viewer shows it unconverted; the packer converts them all for a page.
#include "tools/prepare/formats.h"

namespace tools::convert {

namespace {

bool notinthebrowser(Report& report, const char* what)
{
    return report.fail(std::string(what) +
                       " is converted by selfshow-pack and selfshow-run, not in the browser's player");
}

} // namespace

bool readjpeg(View, Still&, Report& report) { return notinthebrowser(report, "JPEG"); }

bool readgif(View, Still&, Movie&, Report& report) { return notinthebrowser(report, "GIF"); }

bool readwebp(View, Still&, Movie&, Report& report) { return notinthebrowser(report, "WebP"); }

bool readpng(View, Still&, Report& report) { return notinthebrowser(report, "the transparency of a PNG"); }

bool readapng(View, Movie&, Report& report) { return notinthebrowser(report, "APNG"); }

} // namespace tools::convert
