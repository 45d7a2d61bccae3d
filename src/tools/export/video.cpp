// MP4 and WebM: the writer of the media module (tools/media/media.h),
// loaded the first time a video is asked for.
#include "tools/export/exportimpl.h"
#include "tools/media/media.h"

namespace tools::exporting {

namespace {

// Where the module cannot be had (videoready said so before the pass).
class Refused final : public Encoder {
public:
    explicit Refused(std::string why) { error = std::move(why); }
    bool frame(const Frame&, uint64_t) override { return false; }
    bool finish() override { return false; }
};

} // namespace

std::unique_ptr<Encoder> videoencoder(const Put& out, const Target& target, Kind kind)
{
    std::string why;
    if (const media::Table* table = media::table(why)) return table->videoencoder(out, target, kind);
    return std::make_unique<Refused>(media::refusal("a video"));
}

std::string videoready(Kind kind)
{
    std::string why;
    const media::Table* table = media::table(why);
    return table ? table->videoready(kind) : media::refusal("a video");
}

} // namespace tools::exporting
