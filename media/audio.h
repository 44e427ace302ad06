#pragma once
#include <cstdint>
#include <cstdio>

// The eight audio slots: signed 16-bit sample buffers with their rate and channel count.
// Programs name slot i by the handle AUD_HANDLE_BASE + i; the functions here take the bare
// slot number.

constexpr int AUD_SLOTS = 8;
constexpr int32_t AUD_HANDLE_BASE = 40000;
constexpr int32_t AUD_DEFAULT_RATE = 48000;
// Buffers handed out by aud_alloc stay below twenty seconds at the default rate.
constexpr int32_t AUD_ALLOC_MAX = 960000;

// Five parallel tables; a slot is taken exactly when its aud_data entry is not null.
extern int16_t* aud_data[AUD_SLOTS];
extern int32_t aud_rate[AUD_SLOTS];
extern int32_t aud_ch[AUD_SLOTS];
extern int32_t aud_len[AUD_SLOTS];  // values in the buffer, all channels together
extern int32_t aud_pos[AUD_SLOTS];  // where the tone opcodes write next
// How many values the buffer can really hold. aud_len may be lowered (a recording slot
// starts at 0) and raised again, never beyond this. Every function that installs a buffer
// sets it; it means nothing while aud_data is null.
extern int32_t aud_cap[AUD_SLOTS];
extern bool aud_init_done;

// Sets the table to its fresh values on the first call; later calls do nothing.
void aud_sys_init();
// Takes the lowest free slot for a zero-filled sound of n values (cut to AUD_ALLOC_MAX);
// returns the slot or -1 when none is free or the buffer cannot be allocated.
int32_t aud_alloc(int32_t rate, int32_t ch, int32_t n);
// Installs a zero-filled buffer of n values of the caller's own size into slot (releasing
// what it held), with aud_len = n. False, and the slot left free, when it cannot be had.
bool aud_install(int slot, int64_t n);
// Frees the slot's buffer and marks the slot free (rate and channel count stay).
void aud_release(int slot);
// Writes a taken slot as a 16-bit PCM WAV file. Prints nothing; false when the slot is
// free or the file could not be written completely (the opcodes ignore it).
bool aud_write_wav(const char* path, uint32_t slot);
// The same into a stream the caller opened (and closes): a file created exclusively.
bool aud_write_wav_to(FILE* f, uint32_t slot);
