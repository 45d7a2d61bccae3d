/* stb_image built twice, each time with one format only, so that a Targa
   is never taken for another format and a PPM never for anything but PNM. */
#ifndef SELFSHOW_FUZZ_REFERENCES_STB_H
#define SELFSHOW_FUZZ_REFERENCES_STB_H

#ifdef __cplusplus
extern "C" {
#endif

/* The pixels (free them with stbref_free) or 0, then *why says why; pictures
   of more than `largest` bytes are refused before they are read. */
unsigned char* stbref_targa(const unsigned char* data, int size, int* w, int* h, int* channels, double largest,
                            const char** why);
unsigned char* stbref_pnm(const unsigned char* data, int size, int* w, int* h, int* channels, double largest,
                          const char** why);
void stbref_free(unsigned char* pixels);

#ifdef __cplusplus
}
#endif

#endif
