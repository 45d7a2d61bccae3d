// The readers of the preparation that rest on the format libraries
// (libjpeg-turbo, giflib, libwebp, libpng: tools/prepare/readers/jpeg.cpp,
// gif.cpp, webp.cpp, png.cpp), which the browser's build does not have.  There a
// JPEG, GIF, WebP or APNG is refused, and a PNG with transparency shown as
// the viewer shows it unconverted; the packer converts them all for a page.
#include "tools/prepare/readers/readers.h"

namespace tools::convert {

namespace {

bool notinthebrowser(Report& report)
{
    return report.fail("not read in the browser's player (selfshow-pack and selfshow-run convert it)");
}

} // namespace

bool readjpeg(View, Still&, Report& report) { return notinthebrowser(report); }

bool readgif(View, Still&, Movie&, Report& report) { return notinthebrowser(report); }

bool readwebp(View, Still&, Movie&, Report& report) { return notinthebrowser(report); }

bool readpng(View, Still&, Report& report) { return notinthebrowser(report); }

bool readapng(View, Movie&, Report& report) { return notinthebrowser(report); }

} // namespace tools::convert
