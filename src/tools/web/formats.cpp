// The readers of the preparation that rest on the format libraries
// (libjpeg-turbo, giflib, libwebp, libpng, libheif, libjxl, libtiff, librsvg,
// libavformat: tools/prepare/readers/), which the browser's build does not
// have.  There such a file is refused, and a PNG with transparency shown as
// the viewer shows it unconverted; the packer converts them all for a page.
#include "tools/media/media.h"
#include "tools/prepare/readers/readers.h"

namespace tools::convert {

namespace {

bool notinthebrowser(Report& report)
{
    return report.fail("not read in the browser's player (selfshow-pack and selfshow-run convert it)");
}

} // namespace

bool readjpeg(View, Still&, Screen, Report& report) { return notinthebrowser(report); }

bool readgif(View, Still&, Movie&, Report& report) { return notinthebrowser(report); }

bool readwebp(View, Still&, Movie&, Report& report) { return notinthebrowser(report); }

bool readpng(View, Still&, Report& report) { return notinthebrowser(report); }

bool readapng(View, Still&, Movie&, Report& report) { return notinthebrowser(report); }

bool readheif(View, Still&, Report& report) { return notinthebrowser(report); }

bool readjxl(View, Still&, Movie&, Report& report) { return notinthebrowser(report); }

bool readtiff(View, Still&, Report& report) { return notinthebrowser(report); }

bool readsvg(View, Still&, uint32_t, uint32_t, Report& report) { return notinthebrowser(report); }

bool readvideo(View, Movie&, const ClipBounds&, Report& report) { return notinthebrowser(report); }

} // namespace tools::convert

// Nothing is loaded in the browser: the readers above refuse.
std::string tools::media::refusal(const std::string&) { return ""; }
