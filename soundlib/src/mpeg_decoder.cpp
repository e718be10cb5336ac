// The MPEG audio decoder.
#include "format_codecs.h"

// Placeholder: the decoder builds its tables here.
void mpeg_decoder_init_tables(void) {}
