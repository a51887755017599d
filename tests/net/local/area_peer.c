/* A peer of the local connection block written apart from the runtime: it
 * opens the named semaphore and the shared-memory object the test names and
 * answers one line per command on its standard input:
 *   open SEM SHM      -> ok | fail
 *   lock | unlock     -> locked | unlocked
 *   header            -> format=F format2=F stamp=S length=L
 *   names             -> the name list's strings joined by '|'
 *   message           -> the message region's bytes in hex
 *   write STAMP HEX   -> written (stamp, length and bytes; no lock taken)
 *   rawnames HEX      -> ok (bytes at the name list's start)
 *   fill BYTE         -> ok (the whole name list set to one byte, no terminator)
 */
#include <fcntl.h>
#include <semaphore.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

enum { kSize = 64528, kStamp = 8, kLength = 12, kMessage = 16, kNames = 40976 };

static sem_t* sem;
static uint8_t* block;

static uint32_t word(int at) {
  uint32_t v;
  memcpy(&v, block + at, 4);
  return v;
}

static void setWord(int at, uint32_t v) { memcpy(block + at, &v, 4); }

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static size_t unhex(const char* text, uint8_t* out, size_t room) {
  size_t n = 0;
  while (text[0] && text[1] && n < room) {
    int hi = hexValue(text[0]), lo = hexValue(text[1]);
    if (hi < 0 || lo < 0) break;
    out[n++] = (uint8_t)(hi << 4 | lo);
    text += 2;
  }
  return n;
}

int main(void) {
  static char line[200000];
  static uint8_t bytes[kSize];
  setvbuf(stdout, NULL, _IOLBF, 0);
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    if (strncmp(line, "open ", 5) == 0) {
      char semName[256], shmName[256];
      if (sscanf(line + 5, "%255s %255s", semName, shmName) != 2) {
        puts("fail");
        continue;
      }
      sem = sem_open(semName, 0);
      int fd = shm_open(shmName, O_RDWR, 0);
      void* at = fd >= 0 ? mmap(NULL, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
      if (fd >= 0) close(fd);
      block = at == MAP_FAILED ? NULL : (uint8_t*)at;
      puts(sem != SEM_FAILED && block ? "ok" : "fail");
    } else if (strcmp(line, "lock") == 0) {
      sem_wait(sem);
      puts("locked");
    } else if (strcmp(line, "unlock") == 0) {
      sem_post(sem);
      puts("unlocked");
    } else if (strcmp(line, "header") == 0) {
      printf("format=%u format2=%u stamp=%u length=%u\n", word(0), word(4), word(kStamp), word(kLength));
    } else if (strcmp(line, "names") == 0) {
      int at = kNames, first = 1;
      while (at < kSize && block[at]) {
        size_t n = strnlen((const char*)block + at, kSize - at);
        printf("%s%.*s", first ? "" : "|", (int)n, (const char*)block + at);
        first = 0;
        at += (int)n + 1;
      }
      putchar('\n');
    } else if (strcmp(line, "message") == 0) {
      uint32_t n = word(kLength);
      for (uint32_t i = 0; i < n && i < 40960; ++i) printf("%02x", block[kMessage + i]);
      putchar('\n');
    } else if (strncmp(line, "write ", 6) == 0) {
      char* rest = NULL;
      unsigned long stamp = strtoul(line + 6, &rest, 10);
      while (rest && *rest == ' ') ++rest;
      size_t n = unhex(rest ? rest : "", bytes, 40960);
      memcpy(block + kMessage, bytes, n);
      setWord(kStamp, (uint32_t)stamp);
      setWord(kLength, (uint32_t)n);
      puts("written");
    } else if (strncmp(line, "rawnames ", 9) == 0) {
      size_t n = unhex(line + 9, bytes, kSize - kNames);
      memcpy(block + kNames, bytes, n);
      puts("ok");
    } else if (strncmp(line, "fill ", 5) == 0) {
      memset(block + kNames, atoi(line + 5), kSize - kNames);
      puts("ok");
    } else if (strncmp(line, "length ", 7) == 0) {
      setWord(kLength, (uint32_t)strtoul(line + 7, NULL, 10));
      puts("ok");
    } else {
      puts("?");
    }
  }
  return 0;
}
