/* zorvik.h: running zorvik bytecode inside a host process, and the framebuffer, input,
 * drawing, text and image interface of a window host. Link with `pkg-config --libs zorvik`.
 *
 * The machine is global to the process and not reentrant: call these functions from one
 * thread, one call at a time. It is set up on the first call and lives until the process
 * ends; runs share everything it holds, unless zorvik_embed_reset is called between them.
 */
#ifndef ZORVIK_H
#define ZORVIK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the run functions. */
#define ZORVIK_RAN 0           /* the program ran, whatever it did */
#define ZORVIK_NOT_LOADED (-1) /* no cube loaded: unreadable, empty or damaged bytecode */
#define ZORVIK_NO_CAPTURE (-2) /* the file that captures standard output could not be made */
#define ZORVIK_EXITED_0 (-99)  /* the program ended with status 0 */
/* The program or the machine ended with status s != 0: the result is -100 - s. A failed
 * allocation is status 1 (-101); an exhausted string pool 42 or 43 (-142, -143). The
 * accept guard of the TCP server opcodes (status 70) ends the host process itself. */

/* Runs a .toau text or .toaub packed bytecode file. */
int zorvik_embed_run(const char* path);
/* Runs bytecode held in len bytes at data, text or packed. */
int zorvik_embed_run_mem(const uint8_t* data, size_t len);
/* zorvik_embed_run with the program's standard output captured into out: at most
 * capacity - 1 bytes and a terminating zero byte; out is left alone when capacity is 0. */
int zorvik_embed_run_capture(const char* path, char* out, size_t capacity);
/* Empties the stacks, call records, frames and strings, and closes everything runs opened
 * and left open: sockets, the TCP server's listening and accepted descriptors, pipes,
 * pseudo-terminals, TLS connections and file slots 2 to 31. Descriptors the machine did not
 * open (the host's own) are never closed. Repeated error reports print their first 100
 * again. The first call marks the bump region and the heap; later calls give back what runs
 * took beyond that mark (memory contents stay). Strings made before it are no longer valid. */
void zorvik_embed_reset(void);
/* zorvik_embed_reset, then zorvik_embed_run_capture with argc, argv as the program's
 * arguments. */
int zorvik_embed_run_argv(const char* path, int argc, char** argv, char* out, size_t capacity);

/* The loaded program's stages, for hosts that drive them themselves: load_toau returns the
 * number of cubes loaded (0: nothing), execute runs the loaded program from its first cell.
 * Outside the run functions an exit of the program ends the host process. */
int load_toau(const char* path);
void execute(void);

/* --- window host ---------------------------------------------------------------------- */

/* Every plane has ZORVIK_FB_PIXELS entries; pixel (x, y) is entry y * fb_width + x, pixels
 * are 0x00RRGGBB. The program writes them without a lock. */
#define ZORVIK_FB_PIXELS 1024000
extern int32_t fb_width;
extern int32_t fb_height;
extern uint32_t fb_rgb[ZORVIK_FB_PIXELS];      /* the drawing plane */
extern uint32_t fb_present[ZORVIK_FB_PIXELS];  /* the picture last presented */
extern int32_t fb_zbuf[ZORVIK_FB_PIXELS];      /* depths, smaller is nearer */
extern uint8_t memory_trits[ZORVIK_FB_PIXELS]; /* palette numbers */
extern int32_t fb_double_buffered;             /* 1 once the program presented a picture */
extern int32_t fb_dirty;                       /* set to 1 when the picture changed; the host clears it */
extern int32_t compositor_mode;
extern int32_t coherence_mode;

void fb_set_pixel(uint32_t idx, uint32_t colour);
void fb_blend_pixel(int32_t x, int32_t y, uint32_t colour, int32_t alpha);
void fb_blend_pixel_gamma(int32_t x, int32_t y, uint32_t colour, int32_t alpha);
void fb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void fb_line_thick(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thick, uint32_t colour);
void fb_rounded_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, uint32_t colour);
void fb_draw_text(int32_t x, int32_t y, const char* text, int32_t size, uint32_t colour);
/* A hook the host may call once per frame; it does nothing. */
void zorvik_compositor_tick(void);

/* Input: the host writes the current state into these, and appends events to the ring. */
#define ZORVIK_EVT_SLOTS 256
#define ZORVIK_EVT_TEXT 64
typedef struct EventRecord {
  int32_t type;
  int32_t x;
  int32_t y;
  int32_t data;
  int32_t aux;
  char text[ZORVIK_EVT_TEXT];
} EventRecord;
extern EventRecord evt_queue[ZORVIK_EVT_SLOTS];
extern int32_t evt_head;
extern int32_t evt_tail;
extern int32_t mouse_x;
extern int32_t mouse_y;
extern int32_t mouse_click;
extern int32_t mouse_right_click;
extern int32_t mouse_scroll_dy;
extern int32_t key_pressed;
/* Appends one event (text may be NULL); a push into a full ring is dropped. */
void zorvik_evt_push(int32_t type, int32_t x, int32_t y, int32_t data, int32_t aux, const char* text);
/* Copies mouse_x, mouse_y and mouse_click into the cells the program reads them from. */
void sync_mouse_to_memory(void);

/* TrueType and OpenType text: fonts in slots, sizes in pixels. */
int32_t zorvik_font_load(const char* path);
float zorvik_font_metrics(int32_t font, int32_t* ascent, int32_t* descent, int32_t* gap, float px);
int32_t zorvik_text_width(int32_t font, const char* text, float px);
/* An 8-bit coverage bitmap of width x height; give it back with zorvik_text_free. */
uint8_t* zorvik_text_render(int32_t font, const char* text, int32_t* width, int32_t* height, float px);
void zorvik_text_free(uint8_t* bitmap);
int32_t zorvik_text_draw_fb(int32_t font, int32_t x, int32_t y, const char* text, uint32_t colour, float px);

/* Images as 8-bit RGBA pixels; give them back with zorvik_image_free. */
uint8_t* zorvik_image_load(const char* path, int32_t* width, int32_t* height);
uint8_t* zorvik_image_load_mem(const uint8_t* bytes, int32_t len, int32_t* width, int32_t* height);
void zorvik_image_free(uint8_t* pixels);
int32_t zorvik_image_info(const char* path, int32_t* width, int32_t* height);
/* Image handles, as the program's image opcodes use them. */
int32_t zorvik_image_load_handle(const char* path, int32_t* width, int32_t* height);
int32_t zorvik_image_handle_size(uint32_t handle, int32_t* width, int32_t* height);
uint8_t* zorvik_image_handle_pixels(uint32_t handle);
void zorvik_image_handle_free(uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif /* ZORVIK_H */
