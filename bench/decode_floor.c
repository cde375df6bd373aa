/* The floor under a batch of JPEG thumbnails: every file decoded in one process with
 * libjpeg-turbo at the smallest DCT scale that still leaves twice the box, on N threads, with
 * no resampling and no encoding. Prints the wall seconds.
 *   decode_floor THREADS BOX FILE... */
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <turbojpeg.h>

static char** files;
static int count, box;
static atomic_int next;

static void* work(void* unused)
{
    (void)unused;
    tjhandle tj = tjInitDecompress();
    int scalings = 0;
    tjscalingfactor* scales = tjGetScalingFactors(&scalings);
    for (int i; (i = atomic_fetch_add(&next, 1)) < count;) {
        FILE* f = fopen(files[i], "rb");
        if (!f)
            continue;
        fseek(f, 0, SEEK_END);
        long size = ftell(f);
        fseek(f, 0, SEEK_SET);
        unsigned char* jpeg = malloc(size > 0 ? (size_t)size : 1);
        size_t got = fread(jpeg, 1, (size_t)size, f);
        fclose(f);
        int w, h, sub, space;
        if (got == (size_t)size && tjDecompressHeader3(tj, jpeg, (unsigned long)size, &w, &h, &sub, &space) == 0) {
            tjscalingfactor best = {1, 1};
            for (int s = 0; s < scalings; ++s) { /* the smallest scale that keeps twice the box */
                int sw = TJSCALED(w, scales[s]), sh = TJSCALED(h, scales[s]);
                if ((sw >= 2 * box || sh >= 2 * box) && scales[s].num * best.denom < best.num * scales[s].denom)
                    best = scales[s];
            }
            int sw = TJSCALED(w, best), sh = TJSCALED(h, best);
            unsigned char* pixels = malloc((size_t)sw * sh * 4);
            tjDecompress2(tj, jpeg, (unsigned long)size, pixels, sw, 0, sh, TJPF_RGBA, 0);
            free(pixels);
        }
        free(jpeg);
    }
    tjDestroy(tj);
    return NULL;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s THREADS BOX FILE...\n", argv[0]);
        return 2;
    }
    int threads = atoi(argv[1]);
    box = atoi(argv[2]);
    files = argv + 3;
    count = argc - 3;
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    pthread_t* ids = malloc(sizeof(pthread_t) * (size_t)threads);
    for (int t = 0; t < threads; ++t)
        pthread_create(&ids[t], NULL, work, NULL);
    for (int t = 0; t < threads; ++t)
        pthread_join(ids[t], NULL);
    clock_gettime(CLOCK_MONOTONIC, &b);
    printf("%.3f\n", (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9);
    free(ids);
    return 0;
}
