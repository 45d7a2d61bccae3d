#!/usr/bin/python3
"""Pictures a user might have, made with the tools people make them with
(ImageMagick, Pillow, libjpeg-turbo's cjpeg, gifsicle, libwebp's cwebp and
img2webp, libheif's heif-enc, libavif's avifenc, libjxl's cjxl, librsvg,
ffmpeg), and what their reference decoders make of them.

Usage: fixtures.py DIR DISPLAYP3.  Writes DIR/cases.tsv, one case a line:
    name  input  target  delays  tolerance
target is how the conversion line ends ("PNG", "8-bit FLC", "P6", "unchanged",
...); delays the frame delays in milliseconds the reference decoder gives
(comma-separated, "-" for a still); tolerance how far a sample may be from
the reference (0 where the reference decodes with the same library, more
for colour-managed ones and where another decoder rounds its colour
conversion its own way).  DISPLAYP3 is the program that writes a Display P3
profile (fixtures/displayp3.cpp).  DIR/NAME.ref holds the reference frames:
a line "W H N" and N frames of 8-bit RGBA.
"""
import io
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageOps, ImageSequence

out = sys.argv[1]
displayp3 = sys.argv[2]
os.makedirs(out, exist_ok=True)
cases = []


def path(name):
    return os.path.join(out, name)


def run(*args, stdin=None):
    return subprocess.run(args, check=True, capture_output=True, input=stdin).stdout


def pattern(w, h, seed=0, colours=None):
    """A picture of gradients and stripes (every pixel its own colour),
    or of at most `colours` colours."""
    im = Image.new("RGB", (w, h))
    px = []
    for y in range(h):
        for x in range(w):
            if colours:
                k = (x * 7 + y * 13 + seed * 5 + (x * y) // 9) % colours
                px.append(((k * 53 + seed * 31) % 256, (k * 97 + 40) % 256, (k * 29 + seed * 77) % 256))
            else:
                px.append(((x * 255 // max(1, w - 1) + seed * 40) % 256, (y * 255 // max(1, h - 1)) % 256,
                           ((x * 3 + y * 5) * 7 + seed * 60) % 256))
    im.putdata(px)
    return im


def save_ref(name, frames, delays=None):
    w, h = frames[0].size
    with open(path(name + ".ref"), "wb") as f:
        f.write(b"%d %d %d\n" % (w, h, len(frames)))
        for fr in frames:
            f.write(fr.convert("RGBA").tobytes())
    d = ",".join(str(v) for v in delays) if delays else "-"
    return d


def case(name, inputname, target, frames, delays=None, tolerance=0):
    cases.append((name, inputname, target, save_ref(name, frames, delays), str(tolerance)))


def pillow(name):
    im = Image.open(path(name))
    im.load()
    return im


def pillow_frames(name):
    im = Image.open(path(name))
    frames, delays = [], []
    for fr in ImageSequence.Iterator(im):
        frames.append(fr.convert("RGBA"))
        delays.append(int(fr.info.get("duration", 0)))
    return frames, delays


def magick_frames(name):
    """ImageMagick's composed frames of an animation (-coalesce)."""
    w, h = (int(v) for v in run("identify", "-format", "%W %H\n", path(name)).split(b"\n")[0].split())
    raw = run("convert", path(name), "-coalesce", "-depth", "8", "rgba:-")
    n = len(raw) // (w * h * 4)
    frames = [Image.frombytes("RGBA", (w, h), raw[i * w * h * 4:(i + 1) * w * h * 4]) for i in range(n)]
    delays = [int(v) * 10 for v in run("identify", "-format", "%T\n", path(name)).split()]
    return frames, delays


def magick(name, w, h):
    """ImageMagick's decoding of a still, as RGB."""
    return Image.frombytes("RGB", (w, h), run("convert", path(name), "-depth", "8", "rgb:-"))


def djpeg(name):
    """libjpeg-turbo's own decoding, default settings."""
    return Image.open(io.BytesIO(run("djpeg", path(name)))).convert("RGB")


# ---------------------------------------------------------------- JPEG
pattern(61, 37).save(path("base.ppm"))
for name, opts in [("jpeg-baseline", ["-quality", "85"]), ("jpeg-progressive", ["-progressive"]),
                   ("jpeg-grey", ["-grayscale"]), ("jpeg-arithmetic", ["-arithmetic"]),
                   ("jpeg-restarts", ["-restart", "1", "-sample", "1x1"])]:
    with open(path(name + ".jpg"), "wb") as f:
        f.write(run("cjpeg", *opts, path("base.ppm")))
    case(name, name + ".jpg", "PNG", [djpeg(name + ".jpg")])
pattern(63, 35, 1).save(path("base2.png"))
run("convert", path("base2.png"), "-sampling-factor", "2x2", "-quality", "90", path("jpeg-420.jpg"))
case("jpeg-420", "jpeg-420.jpg", "PNG", [djpeg("jpeg-420.jpg")])
run("convert", path("base2.png"), "-colorspace", "CMYK", path("jpeg-cmyk.jpg"))
case("jpeg-cmyk", "jpeg-cmyk.jpg", "PNG", [pillow("jpeg-cmyk.jpg").convert("RGB")])
for o in (3, 6, 8):
    exif = Image.Exif()
    exif[0x0112] = o
    pattern(45, 23, o).save(path("jpeg-exif%d.jpg" % o), exif=exif.tobytes(), quality=90)
    case("jpeg-exif%d" % o, "jpeg-exif%d.jpg" % o, "PNG",
         [ImageOps.exif_transpose(pillow("jpeg-exif%d.jpg" % o)).convert("RGB")])

# ---------------------------------------------------------------- GIF
pattern(61, 37, 2, colours=200).save(path("gif-still.gif"))
case("gif-still", "gif-still.gif", "palette PNG", magick_frames("gif-still.gif")[0])
run("gifsicle", "--interlace", path("gif-still.gif"), "-o", path("gif-interlaced.gif"))
case("gif-interlaced", "gif-interlaced.gif", "palette PNG", magick_frames("gif-interlaced.gif")[0])
im = pattern(39, 27, 3, colours=12).convert("P", palette=Image.ADAPTIVE, colors=12)
im.save(path("gif-transparent.gif"), transparency=3)
case("gif-transparent", "gif-transparent.gif", "RGBA PNG", magick_frames("gif-transparent.gif")[0])

# An animation of odd size: frames at their own positions with each
# disposal method, a transparent colour, delays that differ.
parts = []
for k, (w, h) in enumerate([(53, 31), (21, 13), (17, 19), (25, 9)]):
    p = pattern(w, h, 10 + k, colours=9).convert("P", palette=Image.ADAPTIVE, colors=9)
    if k:
        p.save(path("part%d.gif" % k), transparency=0)
    else:
        p.save(path("part%d.gif" % k))
run("gifsicle", "--no-warnings", "-d", "10", path("part0.gif"),
    "-D", "background", "-d", "20", "-p", "5,3", path("part1.gif"),
    "-D", "previous", "-d", "5", "-p", "30,10", path("part2.gif"),
    "-D", "none", "-d", "10", "-p", "11,20", path("part3.gif"),
    "-o", path("gif-anim.gif"))
frames, delays = magick_frames("gif-anim.gif")
case("gif-anim", "gif-anim.gif", "8-bit FLC", frames, delays)
# Larger than 320x200 (the VESA 256-colour screen), a delay of 0.
a = pattern(333, 211, 4, colours=30).convert("P", palette=Image.ADAPTIVE, colors=30)
b = pattern(333, 211, 5, colours=30).convert("P", palette=Image.ADAPTIVE, colors=30)
a.save(path("gif-wide.gif"), save_all=True, append_images=[b], duration=0, loop=0)
frames, delays = magick_frames("gif-wide.gif")
case("gif-wide", "gif-wide.gif", "8-bit FLC", frames, delays)
# Two frames with their own 200 colours, the second over half of the first:
# the composed frame has more than 256 colours.
pattern(41, 25, 6, colours=200).save(path("many0.gif"))
pattern(20, 25, 7, colours=200).save(path("many1.gif"))
run("gifsicle", "--no-warnings", "-d", "7", path("many0.gif"), "-p", "21,0", path("many1.gif"),
    "-o", path("gif-many.gif"))
frames, delays = magick_frames("gif-many.gif")
case("gif-many", "gif-many.gif", "24-bit FLC", frames, delays)

# ---------------------------------------------------------------- WebP
pattern(61, 37, 8).save(path("base3.png"))
rgba = pattern(47, 29, 9).convert("RGBA")
rgba.putalpha(Image.linear_gradient("L").resize((47, 29)))
rgba.save(path("alpha.png"))
for name, src, opts, target in [("webp-lossy", "base3.png", ["-q", "80"], "PNG"),
                                ("webp-lossless", "base3.png", ["-lossless"], "PNG"),
                                ("webp-alpha", "alpha.png", ["-q", "90", "-exact"], "RGBA PNG")]:
    run("cwebp", "-quiet", *opts, path(src), "-o", path(name + ".webp"))
    case(name, name + ".webp", target, [pillow(name + ".webp").convert("RGBA")])
for k in range(3):
    pattern(35, 21, 20 + k, colours=6).save(path("wf%d.png" % k))
run("img2webp", "-loop", "0", "-lossless", "-d", "120", path("wf0.png"), "-d", "40", path("wf1.png"),
    "-d", "80", path("wf2.png"), "-o", path("webp-anim.webp"))
frames, delays = pillow_frames("webp-anim.webp")
case("webp-anim", "webp-anim.webp", "8-bit FLC", frames, delays)
for k in range(3):
    pattern(43, 25, 30 + k).save(path("wl%d.png" % k))
run("img2webp", "-loop", "0", "-lossy", "-q", "70", "-d", "50", path("wl0.png"), path("wl1.png"),
    path("wl2.png"), "-o", path("webp-anim-lossy.webp"))
frames, delays = pillow_frames("webp-anim-lossy.webp")
case("webp-anim-lossy", "webp-anim-lossy.webp", "24-bit FLC", frames, delays)

# ---------------------------------------------------------------- BMP
big = pattern(61, 37, 11)
for name, args, target in [
        ("bmp-1", ["-monochrome", "BMP3:"], "palette PNG"),
        ("bmp-4", ["-colors", "16", "-type", "palette", "BMP3:"], "palette PNG"),
        ("bmp-8", ["-colors", "200", "-type", "palette", "-compress", "none", "BMP3:"], "palette PNG"),
        ("bmp-rle8", ["-colors", "100", "-type", "palette", "-compress", "RLE", "BMP3:"], "palette PNG"),
        ("bmp-24", ["BMP3:"], "PNG"),
        ("bmp-565", ["-define", "bmp:subtype=RGB565", "BMP:"], "PNG"),
        ("bmp-32-alpha", ["BMP:"], "RGBA PNG")]:
    src = path("alpha.png") if name == "bmp-32-alpha" else path("base3.png")
    fmt = args[-1]
    run("convert", src, *args[:-1], fmt + path(name + ".bmp"))
    case(name, name + ".bmp", target, [pillow(name + ".bmp").convert("RGBA")])
# Run-length 4 bits by hand (ImageMagick's decoding as the reference:
# Pillow's reads literal runs wrongly): runs, literal runs (padded to words), a move
# (the pixels passed over stay colour 0) and rows ended early.
w, h = 23, 9
palette16 = b"".join(bytes(((i * 16) % 256, (i * 40) % 256, (255 - i * 9) % 256, 0)) for i in range(16))
body = b""
for y in range(h):
    if y == 4:
        body += bytes((0, 2, 3, 1))          # move 3 right, 1 up: row 4 is passed over
        body += bytes((5, 0x9A, 0, 0))       # in row 5 from column 3, then the end of the row
        continue
    if y == 5:
        continue
    body += bytes((7, (y << 4 | (y + 1)) & 0xFF))                   # 7 pixels y, y+1, y, ...
    body += bytes((0, 5, 0x12, 0x34, 0x50, 0))                       # 5 literal pixels, padded
    body += bytes((11, 0xEF))
    body += bytes((0, 0))
body += bytes((0, 1))
header = struct.pack("<2sIHHI", b"BM", 54 + 64 + len(body), 0, 0, 54 + 64) + \
    struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 2, len(body), 2835, 2835, 16, 0)
with open(path("bmp-rle4.bmp"), "wb") as f:
    f.write(header + palette16 + body)
case("bmp-rle4", "bmp-rle4.bmp", "palette PNG", [magick("bmp-rle4.bmp", w, h)])
# 32 bits without alpha, rows from the top (a negative height), by hand.
w, h = 13, 7
px = pattern(w, h, 12)
data = b"".join(bytes((b, g, r, 0)) for (r, g, b) in px.getdata())
header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54) + \
    struct.pack("<IiiHHIIiiII", 40, w, -h, 1, 32, 0, len(data), 2835, 2835, 0, 0)
with open(path("bmp-32-topdown.bmp"), "wb") as f:
    f.write(header + data)
case("bmp-32-topdown", "bmp-32-topdown.bmp", "PNG", [pillow("bmp-32-topdown.bmp").convert("RGBA")])

# ---------------------------------------------------------------- PNM
pnm = pattern(29, 17, 13)
raw = pnm.tobytes()


def pnmcase(name, data, target, reference):
    with open(path(name), "wb") as f:
        f.write(data)
    case(name.split(".")[0], name, target, [reference])


pnmcase("ppm-viewer.ppm", b"P6\n29 17\n255\n" + raw, "unchanged", pnm)
pnmcase("ppm-comments.ppm", b"P6\r\n# Created by a paint program\r\n29\t17\r\n# more\n255\n" + raw, "P6", pnm)
fifteen = bytes(v * 15 // 255 for v in raw)
pnmcase("ppm-max15.ppm", b"P6 29 17 15\n" + fifteen, "P6",
        Image.frombytes("RGB", (29, 17), bytes((v * 255 + 7) // 15 for v in fifteen)))
sixteen = b"".join(struct.pack(">H", (v * 257 + (i * 37) % 257) & 0xFFFF) for i, v in enumerate(raw))
pnmcase("ppm-16.ppm", b"P6\n29 17\n65535\n" + sixteen, "P6",
        Image.frombytes("RGB", (29, 17), bytes(sixteen[0::2])))
plain = " ".join(str(v) for v in raw).encode()
pnmcase("ppm-plain.ppm", b"P3\n29 17\n255\n" + plain + b"\n", "P6", pnm)
grey = pnm.convert("L")
pnmcase("pgm-raw.pgm", b"P5 29 17 255\n" + grey.tobytes(), "P6", grey)
g1000 = [v * 1000 // 255 for v in grey.tobytes()]
pnmcase("pgm-plain1000.pgm", b"P2\n29 17\n1000\n" + " ".join(map(str, g1000)).encode() + b"\n", "P6",
        Image.frombytes("L", (29, 17), bytes(((v * 65535 + 500) // 1000) >> 8 for v in g1000)))
bits = pattern(61, 9, 14).convert("1")
run("convert", path("base3.png"), "-resize", "61x9!", "-monochrome", "-compress", "none", path("pbm-plain.pbm"))
pnmcase("pbm-plain.pbm", open(path("pbm-plain.pbm"), "rb").read(), "P6", pillow("pbm-plain.pbm").convert("RGB"))
bits.save(path("pbm-raw.pbm"))
pnmcase("pbm-raw.pbm", open(path("pbm-raw.pbm"), "rb").read(), "P6", bits.convert("RGB"))

# ---------------------------------------------------------------- Targa
tga = pattern(37, 21, 15, colours=40).convert("P", palette=Image.ADAPTIVE, colors=40)
run("convert", path("base3.png"), "-resize", "37x21!", "-colors", "40", "-type", "palette", "-compress", "RLE",
    path("tga-type9.tga"))
case("tga-type9", "tga-type9.tga", "Targa type 1", [pillow("tga-type9.tga").convert("RGBA")])


def tgaheader(cmaptype, imagetype, first, length, entry, w, h, depth, desc):
    return struct.pack("<BBBHHBHHHHBB", 0, cmaptype, imagetype, first, length, entry, 0, 0, w, h, depth, desc)


w, h = 37, 21
pal = tga.getpalette()[:40 * 3]
idx = tga.tobytes()
five = lambda v: v >> 3
c16 = b"".join(struct.pack("<H", 0x8000 | five(pal[3 * i]) << 10 | five(pal[3 * i + 1]) << 5 | five(pal[3 * i + 2]))
               for i in range(40))
with open(path("tga-map16.tga"), "wb") as f:
    f.write(tgaheader(1, 1, 0, 40, 16, w, h, 8, 0x00) + c16 + idx)
case("tga-map16", "tga-map16.tga", "Targa type 1", [pillow("tga-map16.tga").convert("RGBA")])
c32 = b"".join(bytes((pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 128)) for i in range(40))
with open(path("tga-map32.tga"), "wb") as f:
    f.write(tgaheader(1, 1, 0, 40, 32, w, h, 8, 0x20) + c32 + idx)
case("tga-map32", "tga-map32.tga", "Targa type 1", [magick("tga-map32.tga", w, h)])
la = pattern(w, h, 16).convert("LA")
la.save(path("tga-grey-alpha.tga"))
case("tga-grey-alpha", "tga-grey-alpha.tga", "Targa type 3", [pillow("tga-grey-alpha.tga").convert("L")])
rgb = pattern(w, h, 17)
bgr = b"".join(bytes((b, g, r)) for (r, g, b) in rgb.getdata())
with open(path("tga-right-to-left.tga"), "wb") as f:
    f.write(tgaheader(0, 2, 0, 0, 0, w, h, 24, 0x30) + bgr)
case("tga-right-to-left", "tga-right-to-left.tga", "Targa type 2", [pillow("tga-right-to-left.tga")])
bgrx = b"".join(bytes((b, g, r, 0)) for (r, g, b) in rgb.getdata())
with open(path("tga-32-no-alpha.tga"), "wb") as f:
    f.write(tgaheader(0, 2, 0, 0, 0, w, h, 32, 0x20) + bgrx)
case("tga-32-no-alpha", "tga-32-no-alpha.tga", "Targa type 2", [pillow("tga-32-no-alpha.tga").convert("RGB")])
# Run-length packets that run on from one row into the next: one pixel
# value per packet of 5, over the whole picture.
flat = list(rgb.getdata())
rle = b""
for i in range(0, w * h, 5):
    n = min(5, w * h - i)
    r, g, b = flat[i]
    rle += bytes((0x80 | (n - 1), b, g, r))
with open(path("tga-rle-across.tga"), "wb") as f:
    f.write(tgaheader(0, 10, 0, 0, 0, w, h, 24, 0x20) + rle)
case("tga-rle-across", "tga-rle-across.tga", "Targa type 2", [magick("tga-rle-across.tga", w, h)])
w15 = b"".join(struct.pack("<H", five(r) << 10 | five(g) << 5 | five(b)) for (r, g, b) in rgb.getdata())
with open(path("tga-15.tga"), "wb") as f:
    f.write(tgaheader(0, 2, 0, 0, 0, w, h, 15, 0x20) + w15)
ref15 = Image.frombytes("RGB", (w, h), bytes(((v >> 3) * 255 // 31) for v in rgb.tobytes()))
case("tga-15", "tga-15.tga", "Targa type 2", [ref15])

# ---------------------------------------------------------------- PNG
p = pattern(43, 27, 18, colours=20).convert("P", palette=Image.ADAPTIVE, colors=20)
p.save(path("png-palette-trns.png"), transparency=bytes([0, 128, 255, 40] + [255] * 16))
case("png-palette-trns", "png-palette-trns.png", "RGBA PNG", [pillow("png-palette-trns.png").convert("RGBA")])
q = pattern(43, 27, 19, colours=20)
key = q.getpixel((3, 3))
q.save(path("png-colour-key.png"), transparency=key)
case("png-colour-key", "png-colour-key.png", "RGBA PNG", [pillow("png-colour-key.png").convert("RGBA")])
g = pattern(43, 27, 20, colours=20).convert("L")
g.save(path("png-grey-key.png"), transparency=g.getpixel((0, 0)))
case("png-grey-key", "png-grey-key.png", "RGBA PNG", [pillow("png-grey-key.png").convert("RGBA")])
# APNG: blending and disposal, delays that differ.
fs = []
for k in range(4):
    f = pattern(31, 19, 40 + k, colours=5).convert("RGBA")
    if k:
        f.putalpha(Image.new("L", (31, 19), 0))
        f.paste(pattern(9 + 3 * k, 7, 50 + k, colours=5), (2 * k, k))
    fs.append(f)
fs[0].save(path("apng.png"), save_all=True, append_images=fs[1:], duration=[100, 50, 150, 100],
           disposal=[0, 1, 2, 0], blend=[0, 1, 1, 0], loop=0)
frames, delays = pillow_frames("apng.png")
case("apng", "apng.png", "8-bit FLC", frames, delays)

# ---------------------------------------------------------------- Colour
# Photos tagged with a wide-gamut profile, as phones (Display P3) and
# cameras (Adobe RGB) tag theirs: Display P3 written with lcms2, Adobe RGB
# and sRGB colord's.  The reference: ImageMagick's conversion to sRGB with
# lcms2, within 2 of it.
run(displayp3, path("DisplayP3.icc"))
colord = "/usr/share/color/icc/colord/"
srgb = colord + "sRGB.icc"


def managed(name, w, h):
    return Image.frombytes("RGB", (w, h), run("convert", path(name), "-profile", srgb, "-depth", "8", "rgb:-"))


vivid = pattern(61, 37, 24)
p3 = open(path("DisplayP3.icc"), "rb").read()
vivid.save(path("jpeg-displayp3.jpg"), quality=92, icc_profile=p3)
case("jpeg-displayp3", "jpeg-displayp3.jpg", "PNG", [managed("jpeg-displayp3.jpg", 61, 37)], tolerance=2)
vivid.save(path("vivid.ppm"))
with open(path("jpeg-adobergb.jpg"), "wb") as f:
    f.write(run("cjpeg", "-quality", "92", "-icc", colord + "AdobeRGB1998.icc", path("vivid.ppm")))
case("jpeg-adobergb", "jpeg-adobergb.jpg", "PNG", [managed("jpeg-adobergb.jpg", 61, 37)], tolerance=2)
vivid.save(path("png-iccp-p3.png"), icc_profile=p3)
case("png-iccp-p3", "png-iccp-p3.png", "PNG", [managed("png-iccp-p3.png", 61, 37)], tolerance=2)
vivid.save(path("adobergb.png"), icc_profile=open(colord + "AdobeRGB1998.icc", "rb").read())
run("cwebp", "-quiet", "-lossless", "-exact", "-metadata", "icc", path("adobergb.png"), "-o", path("webp-iccp.webp"))
case("webp-iccp", "webp-iccp.webp", "PNG", [managed("adobergb.png", 61, 37)], tolerance=2)

# ---------------------------------------------------------------- Fitting
# A 6000x4000 photo, as cameras take them: a natural-looking field
# (ImageMagick's plasma) with sharp shapes and sensor noise, encoded by
# cjpeg; libjpeg-turbo's decoding of its top-left 1280x1024 (what the viewer
# shows of it at full size), and ImageMagick's resize of it to fit each
# screen the tests fit it to (the lenient references of the fitted photo).
run("convert", "-seed", "7", "-size", "1500x1000", "plasma:fractal", "-blur", "0x1", "-resize", "6000x4000!",
    "-fill", "white", "-draw", "circle 4200,1400 4600,1800", "-fill", "black",
    "-draw", "rectangle 600,2700 1900,3500", "-attenuate", "0.4", "+noise", "Gaussian", path("photo.ppm"))
with open(path("photo-6000x4000.jpg"), "wb") as f:
    f.write(run("cjpeg", "-quality", "90", path("photo.ppm")))
os.remove(path("photo.ppm"))
Image.open(io.BytesIO(run("djpeg", path("photo-6000x4000.jpg")))).crop((0, 0, 1280, 1024)).save(
    path("photo-topleft.ppm"))
for screen in ("1280x1024", "800x600", "640x480"):
    run("convert", path("photo-6000x4000.jpg"), "-resize", screen, "-depth", "8", path("photo-in-%s.ppm" % screen))
# A smaller photo of fine detail, stored on its side as cameras held upright
# store it (EXIF orientation 6 and 8), and not turned; ImageMagick's
# turning and resize of each to fit a 400x100 screen.
run("convert", "-seed", "8", "-size", "100x400", "plasma:fractal", "-resize", "400x1600!", "-attenuate", "0.6",
    "+noise", "Gaussian", path("photo.ppm"))
for o in (1, 6, 8):
    exif = Image.Exif()
    exif[0x0112] = o
    im = Image.open(path("photo.ppm"))
    (im if o != 1 else im.transpose(Image.Transpose.ROTATE_270)).save(
        path("photo-exif%d.jpg" % o), exif=exif.tobytes(), quality=90)
    run("convert", path("photo-exif%d.jpg" % o), "-auto-orient", "-resize", "400x100", "-depth", "8",
        path("photo-exif%d-in-400x100.ppm" % o))
os.remove(path("photo.ppm"))

# A 256-colour picture larger than the 256-colour screen, and an animation
# larger than every screen.
pattern(1000, 700, 25, colours=64).convert("P", palette=Image.ADAPTIVE, colors=64).save(path("gif-large.gif"))
frames = [Image.new("P", (1600, 1200), k) for k in (3, 9)]
for k, f in enumerate(frames):
    f.putpalette([v for i in range(256) for v in (i, 255 - i, (i * 7) % 256)])
    f.paste(40 + k, (200 + 300 * k, 300, 700 + 300 * k, 800))
frames[0].save(path("gif-large-anim.gif"), save_all=True, append_images=frames[1:], duration=100, loop=0)
# ---------------------------------------------------------------- HEIF
def png16(name, w, h, seed):
    """A 16-bit RGB PNG of smooth ramps (ImageMagick), saying nothing of its
    colours (sRGB, then)."""
    pattern(w, h, seed).save(path(name + ".8.png"))
    run("convert", path(name + ".8.png"), "-depth", "16", "-evaluate", "multiply", "0.93",
        "-define", "png:exclude-chunk=gAMA,cHRM,bKGD", path(name))


def rgba_frames_of(raw, w, h):
    n = len(raw) // (w * h * 4)
    return [Image.frombytes("RGBA", (w, h), raw[i * w * h * 4:(i + 1) * w * h * 4]) for i in range(n)]


def magick16(name, w, h, alpha=False):
    """ImageMagick's decoding of a deeper picture, by the most significant
    byte of each sample, as the viewer takes 16-bit samples."""
    channels = "rgba" if alpha else "rgb"
    raw = run("convert", path(name), "-depth", "16", "-endian", "MSB", channels + ":-")
    vals = struct.unpack(">%dH" % (len(raw) // 2), raw)
    return Image.frombytes(channels.upper(), (w, h), bytes(v >> 8 for v in vals))


pattern(62, 38, 60).save(path("heic-src.png"))
run("heif-enc", "-q", "90", path("heic-src.png"), "-o", path("heic.heic"))
run("heif-convert", path("heic.heic"), path("heic-ref.png"))
case("heic", "heic.heic", "PNG", [pillow("heic-ref.png").convert("RGBA")])
png16("heic10-src.png", 48, 30, 61)
run("heif-enc", "-b", "10", "-q", "90", path("heic10-src.png"), "-o", path("heic-10bit.heic"))
run("heif-convert", path("heic-10bit.heic"), path("heic10-ref.png"))
case("heic-10bit", "heic-10bit.heic", "PNG", [magick16("heic10-ref.png", 48, 30)], tolerance=1)
rgba = pattern(40, 26, 62).convert("RGBA")
rgba.putalpha(Image.linear_gradient("L").resize((40, 26)))
rgba.save(path("heic-alpha-src.png"))
run("heif-enc", "-q", "90", path("heic-alpha-src.png"), "-o", path("heic-alpha.heic"))
run("heif-convert", path("heic-alpha.heic"), path("heic-alpha-ref.png"))
case("heic-alpha", "heic-alpha.heic", "RGBA PNG", [pillow("heic-alpha-ref.png").convert("RGBA")])
# AVIF by libavif's own tools: the reference decoder converts YUV to RGB with
# its own rounding.
pattern(52, 34, 63).save(path("avif-src.png"))
run("avifenc", "-s", "8", "--min", "10", "--max", "10", path("avif-src.png"), path("avif.avif"))
run("avifdec", path("avif.avif"), path("avif-ref.png"))
case("avif", "avif.avif", "PNG", [pillow("avif-ref.png").convert("RGBA")], tolerance=3)

# ---------------------------------------------------------------- JPEG XL
pattern(57, 33, 64).save(path("jxl-src.png"))
run("cjxl", "-q", "90", path("jxl-src.png"), path("jxl.jxl"))
run("djxl", path("jxl.jxl"), path("jxl-ref.png"))
case("jxl", "jxl.jxl", "PNG", [pillow("jxl-ref.png").convert("RGBA")])
png16("jxl16-src.png", 41, 27, 65)
run("cjxl", "-d", "0", path("jxl16-src.png"), path("jxl-16bit.jxl"))
case("jxl-16bit", "jxl-16bit.jxl", "PNG", [magick16("jxl16-src.png", 41, 27)])
# An animation, lossless from an APNG: its frames are the APNG's.
run("cjxl", "-d", "0", path("apng.png"), path("jxl-anim.jxl"))
frames, delays = pillow_frames("apng.png")
case("jxl-anim", "jxl-anim.jxl", "8-bit FLC", frames, delays)

# ---------------------------------------------------------------- TIFF
tif = pattern(45, 29, 66)
tif.save(path("tiff-src.png"))
for name, args, target in [
        ("tiff-lzw", ["-compress", "LZW"], "PNG"),
        ("tiff-tiled-zip", ["-compress", "Zip", "-define", "tiff:tile-geometry=16x16"], "PNG"),
        ("tiff-jpeg", ["-compress", "JPEG", "-quality", "90"], "PNG"),
        ("tiff-palette", ["-colors", "20", "-type", "Palette"], "PNG"),
        ("tiff-grey", ["-colorspace", "Gray"], "PNG"),
        ("tiff-planes", ["-interlace", "Plane"], "PNG")]:
    run("convert", path("tiff-src.png"), *args, path(name + ".tif"))
    # (libtiff takes a 16-bit colour map by its high bytes, ImageMagick rounds)
    case(name, name + ".tif", target, [magick(name + ".tif", 45, 29).convert("RGBA")],
         tolerance=1 if name == "tiff-palette" else 0)
png16("tiff16-src.png", 39, 23, 67)
run("convert", path("tiff16-src.png"), "-compress", "Zip", path("tiff-16bit.tif"))
case("tiff-16bit", "tiff-16bit.tif", "PNG", [magick16("tiff-16bit.tif", 39, 23)])
run("convert", path("tiff16-src.png"), "-colorspace", "Gray", "-interlace", "Plane", path("tiff-16bit-grey.tif"))
grey16 = magick16("tiff-16bit-grey.tif", 39, 23)
case("tiff-16bit-grey", "tiff-16bit-grey.tif", "PNG", [grey16])
run("convert", path("alpha.png"), "-compress", "LZW", path("tiff-alpha.tif"))
case("tiff-alpha", "tiff-alpha.tif", "RGBA PNG", [pillow("tiff-alpha.tif").convert("RGBA")], tolerance=1)
# The orientation tag (rows stored from the right, turned a quarter).
run("convert", path("tiff-src.png"), path("tiff-turned.tif"))
run("tiffset", "-s", "274", "6", path("tiff-turned.tif"))
case("tiff-turned", "tiff-turned.tif", "PNG",
     [Image.frombytes("RGB", (29, 45), run("convert", path("tiff-turned.tif"), "-auto-orient", "-depth", "8", "rgb:-"))])
# Two pages: the first is shown.
pattern(45, 29, 68).save(path("tiff-page2.png"))
run("convert", path("tiff-src.png"), path("tiff-page2.png"), path("tiff-pages.tif"))
case("tiff-pages", "tiff-pages.tif", "PNG", [magick("tiff-pages.tif[0]", 45, 29).convert("RGBA")])

# ---------------------------------------------------------------- ICO
ico = pattern(48, 48, 69).convert("RGBA")
ico.putalpha(Image.radial_gradient("L").resize((48, 48)))
ico.save(path("ico-src.png"))
run("convert", path("ico-src.png"), "-define", "icon:auto-resize=48,32,16", path("ico.ico"))
case("ico", "ico.ico", "RGBA PNG", [pillow("ico.ico").convert("RGBA")])
# A PNG entry of 256x256 beside a bitmap one.
pattern(256, 256, 70).save(path("ico-big.png"))
pattern(64, 64, 70).resize((16, 16)).save(path("ico-small.png"))
run("convert", path("ico-big.png"), path("ico-small.png"), path("ico-png.ico"))
case("ico-png", "ico-png.ico", "PNG", [pillow("ico-png.ico").convert("RGBA")])
# An 8-bit bitmap entry whose AND mask makes a corner transparent, by hand.
w = h = 16
pal = b"".join(bytes((i * 16 % 256, 255 - i * 16 % 256, i * 7 % 256, 0)) for i in range(16))
xor = b"".join(bytes(((x + y) % 16) >> 1 << 4 | ((x + y + 1) % 16) >> 1 for x in range(0, w, 2)) + b"\0" * 0
               for y in range(h))
andmask = b"".join((bytes((0xF0, 0x00)) if y < 4 else bytes((0, 0))) + b"\0\0" for y in range(h))
dib = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 4, 0, len(xor) + len(andmask), 0, 0, 16, 0) + pal + xor + andmask
with open(path("ico-mask.ico"), "wb") as f:
    f.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(dib), 22) + dib)
case("ico-mask", "ico-mask.ico", "RGBA PNG", [pillow("ico-mask.ico").convert("RGBA")])

# ---------------------------------------------------------------- SVG
svg = b"""<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 120 80">
<rect width="120" height="80" fill="#2050a0"/><circle cx="60" cy="40" r="30" fill="orange" fill-opacity="0.7"/>
<path d="M5 75 L60 5 L115 75 Z" fill="none" stroke="white" stroke-width="3"/>
<text x="10" y="20" font-size="12" fill="yellow">svg</text></svg>"""
with open(path("svg.svg"), "wb") as f:
    f.write(svg % (120, 80))
run("rsvg-convert", path("svg.svg"), "-o", path("svg-ref.png"))
case("svg", "svg.svg", "PNG", [pillow("svg-ref.png").convert("RGBA")])
with open(path("svg-viewbox.svg"), "wb") as f:
    f.write(b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 60 40">'
            b'<circle cx="30" cy="20" r="18" fill="green"/></svg>')
run("rsvg-convert", path("svg-viewbox.svg"), "-o", path("svg-viewbox-ref.png"))
case("svg-viewbox", "svg-viewbox.svg", "RGBA PNG", [pillow("svg-viewbox-ref.png").convert("RGBA")])
# Larger than the largest screen: drawn at the size that fits it.
with open(path("svg-large.svg"), "wb") as f:
    f.write(svg.replace(b"0 0 120 80", b"0 0 128 80") % (2560, 1600))
run("rsvg-convert", "-w", "1280", "-h", "800", path("svg-large.svg"), "-o", path("svg-large-ref.png"))
case("svg-large", "svg-large.svg", "RGBA PNG", [pillow("svg-large-ref.png").convert("RGBA")])

# ---------------------------------------------------------------- Video
def ffmpeg_frames(name, w, h):
    """ffmpeg's decoding of every frame, converted as the reader converts."""
    raw = run("ffmpeg", "-v", "error", "-i", path(name), "-fps_mode", "passthrough",
              "-sws_flags", "bicubic+accurate_rnd+full_chroma_int",
              "-f", "rawvideo", "-pix_fmt", "rgba", "-")
    return rgba_frames_of(raw, w, h)


for name, codec in [("clip.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p"]),
                    ("clip.webm", ["-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-b:v", "200k"]),
                    ("clip.mkv", ["-c:v", "ffv1"]),
                    ("clip.avi", ["-c:v", "mjpeg", "-q:v", "3"]),
                    ("clip.mov", ["-c:v", "libx264", "-pix_fmt", "yuv444p"])]:
    seconds = "2" if name == "clip.mp4" else "0.6"
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10:duration=" + seconds,
        "-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds, *codec, "-shortest", path(name))
    frames = ffmpeg_frames(name, 96, 64)
    case(name.replace(".", "-"), name, "24-bit FLC", frames, [100] * len(frames))

# ---------------------------------------------------------------- colours of the new formats
# Display P3 and Adobe RGB as phones and cameras write them, each compared
# with ImageMagick's conversion to sRGB of its reference decoder's samples
# taken in the colour space the file gives (-profile assigns it to untagged
# samples, then converts).
def managedas(name, profile, w, h):
    return Image.frombytes("RGB", (w, h), run("convert", path(name), "-profile", profile, "-profile", srgb,
                                              "-depth", "8", "rgb:-"))


vivid.save(path("vivid-p3.png"), icc_profile=p3)
run("heif-enc", "-q", "92", path("vivid-p3.png"), "-o", path("heic-p3.heic"))
run("heif-convert", path("heic-p3.heic"), path("heic-p3-ref.png"))
case("heic-p3", "heic-p3.heic", "PNG", [managedas("heic-p3-ref.png", path("DisplayP3.icc"), 61, 37)], tolerance=2)
# Display P3 as nclx code points (P3 primaries, the sRGB curve), as AVIF
# writes it; its samples as libheif decodes them.
vivid.save(path("vivid.png"))
run("avifenc", "-s", "8", "--min", "4", "--max", "4", "--cicp", "12/13/6", "-r", "full", path("vivid.png"),
    path("avif-p3-nclx.avif"))
run("heif-convert", path("avif-p3-nclx.avif"), path("avif-p3-nclx-ref.png"))
case("avif-p3-nclx", "avif-p3-nclx.avif", "PNG",
     [managedas("avif-p3-nclx-ref.png", path("DisplayP3.icc"), 61, 37)], tolerance=2)
png16("tiff16-adobergb-src.png", 39, 23, 72)
run("convert", path("tiff16-adobergb-src.png"), "-profile", colord + "AdobeRGB1998.icc", "-compress", "Zip",
    path("tiff-16bit-adobergb.tif"))
case("tiff-16bit-adobergb", "tiff-16bit-adobergb.tif", "PNG", [managed("tiff-16bit-adobergb.tif", 39, 23)],
     tolerance=2)
run("cjxl", "-d", "0", path("vivid-p3.png"), path("jxl-p3.jxl"))
case("jxl-p3", "jxl-p3.jxl", "PNG", [managedas("vivid-p3.png", path("DisplayP3.icc"), 61, 37)], tolerance=2)

# ---------------------------------------------------------------- small faults
# A BMP holding a JPEG or a PNG as its pixel data (BI_JPEG, BI_PNG).
def bmpholding(name, data, compression, w, h):
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54) + \
        struct.pack("<IiiHHIIiiII", 40, w, h, 1, 0, compression, len(data), 2835, 2835, 0, 0)
    with open(path(name), "wb") as f:
        f.write(header + data)


bmpholding("bmp-jpeg.bmp", open(path("jpeg-baseline.jpg"), "rb").read(), 4, 61, 37)
case("bmp-jpeg", "bmp-jpeg.bmp", "PNG", [djpeg("jpeg-baseline.jpg")])
bmpholding("bmp-png.bmp", open(path("png-palette-trns.png"), "rb").read(), 5, 43, 27)
case("bmp-png", "bmp-png.bmp", "RGBA PNG", [pillow("png-palette-trns.png").convert("RGBA")])
# WebP turned by its EXIF orientation, as JPEG is.
exif = Image.Exif()
exif[0x0112] = 6
pattern(45, 23, 71).save(path("webp-exif6.webp"), exif=exif.tobytes(), lossless=True)
case("webp-exif6", "webp-exif6.webp", "PNG", [ImageOps.exif_transpose(pillow("webp-exif6.webp")).convert("RGBA")])


# APNGs whose animation is invalid: shown as their default image (the first
# frame here, whose fcTL comes before the IDAT).
def pngchunks(data):
    at, out = 8, []
    while at < len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]
        out.append([data[at + 4:at + 8], data[at + 8:at + 8 + n]])
        at += 12 + n
    return out


def pngfile(chunks):
    body = b"".join(struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d)) for t, d in chunks)
    return b"\x89PNG\r\n\x1a\n" + body


apng = pngchunks(open(path("apng.png"), "rb").read())
actl = [i for i, (t, d) in enumerate(apng) if t == b"acTL"][0]
fctls = [i for i, (t, d) in enumerate(apng) if t == b"fcTL"]
broken = {
    "apng-two-actl": apng[:actl + 1] + [apng[actl]] + apng[actl + 1:],
    "apng-frame-count": apng[:actl] + [[b"acTL", struct.pack(">II", 7, 0)]] + apng[actl + 1:],
    "apng-sequence": [c if i != fctls[2] else [c[0], struct.pack(">I", 99) + c[1][4:]] for i, c in enumerate(apng)],
}
default = pillow_frames("apng.png")[0][0]
for name, chunks in broken.items():
    with open(path(name + ".png"), "wb") as f:
        f.write(pngfile(chunks))
    case(name, name + ".png", "PNG", [default])

with open(path("cases.tsv"), "w") as f:
    for c in cases:
        f.write("\t".join(c) + "\n")
