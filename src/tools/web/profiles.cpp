// The colour engine of the browser's build (tools/prepare/steps/profiles.h),
// which has no lcms2: every picture is taken as sRGB.  The player reads
// itself only what carries no colour space it could convert (PNG, PNM,
// Targa, BMP); the browser's own decoders hand it their pictures in sRGB.
#include "tools/prepare/steps/profiles.h"
#include "tools/prepare/steps/steps.h"

namespace tools::convert {

struct Conversion::State {
    std::string nothing;
};

Conversion::Conversion(const ColourSpace&, Layout, bool) : state_(std::make_unique<State>()) {}

Conversion::~Conversion() = default;

bool Conversion::ok() const { return false; }

const std::string& Conversion::warning() const { return state_->nothing; }

const std::string& Conversion::source() const { return state_->nothing; }

void Conversion::run(const void*, uint8_t*, size_t) const {}

bool colourmanaged() { return false; }

bool describessrgb(const Bytes&) { return true; }

} // namespace tools::convert
