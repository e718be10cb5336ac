// Printing on Linux: a finished page image handed to the print spooler.
#ifndef ZIBRO_PLATFORM_PRINTER_H
#define ZIBRO_PLATFORM_PRINTER_H

// Sends the image file (an absolute path, so it never reads as an option)
// to the default printer with "lp" under the job name. Without "lp" a
// message says so and nothing is printed. True when lp took the job.
bool PrintImageFile(const char* path, const char* jobName);

#endif
