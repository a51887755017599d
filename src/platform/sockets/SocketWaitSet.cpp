/*
 * Polls the descriptors of a linked list of entries and lets the first ready one in list order
 * decide the outcome through its service call. A wake-up pipe is one such entry: a byte written to
 * it makes the poll return, and its service reads that byte back.
 */
#include "platform/sockets/SocketWaitSet.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "memory/base/TcpSocketHandle.h"
#include "platform/sockets/UdpSocket.h"

namespace qz::platform {

int SocketWaitEntry::waitDescriptor() {
  if (udp_) return udp_->descriptor();
  if (tcp_) return tcp_->descriptor();
  return -1;
}

WakeupPipe::WakeupPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

WakeupPipe::~WakeupPipe() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

bool WakeupPipe::drain() {
  if (read_ < 0) return false;
  char byte;
  // The pipe is non-blocking, so an empty one answers false at once. One byte goes per call, so
  // two wakes can end two waits.
  return ::read(read_, &byte, 1) == 1;
}

bool WakeupPipe::wake() {
  if (write_ < 0) return false;
  const char byte = 1;
  return ::write(write_, &byte, 1) == 1;
}

// An entry already in the list would lose its followers here and end up linked to itself.
void SocketWaitSet::add(SocketWaitEntry* entry) {
  if (!entry) return;
  entry->next_ = nullptr;
  SocketWaitEntry** link = &head_;
  while (*link) link = &(*link)->next_;
  *link = entry;
}

void SocketWaitSet::remove(SocketWaitEntry* entry) {
  for (SocketWaitEntry** link = &head_; *link; link = &(*link)->next_) {
    if (*link == entry) {
      *link = entry->next_;
      entry->next_ = nullptr;
      return;
    }
  }
}

int32_t SocketWaitSet::wait(int32_t timeoutMs, bool& failed) {
  failed = false;
  // poll rather than select: a descriptor past FD_SETSIZE would write
  // outside an fd_set.
  std::vector<pollfd> fds;
  std::vector<SocketWaitEntry*> owners;
  int32_t position = 0;
  for (SocketWaitEntry* e = head_; e; e = e->next_) {
    // Entries without a descriptor still use up a number: if the second of three has none, the
    // third is fds[1] but keeps position 3.
    e->position_ = ++position;
    const int fd = e->waitDescriptor();
    if (fd < 0) continue;
    fds.push_back({fd, POLLIN, 0});
    owners.push_back(e);
  }
  int rc;
  do {
    rc = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? 0 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    failed = true;
    return 0;
  }
  if (rc == 0) return 0;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    if (owners[i]->service()) return owners[i]->position_;
    // Later ready entries are not serviced now; poll reports them again on the next wait while
    // their data is unread.
    break;
  }
  failed = true;
  return 0;
}

}  // namespace qz::platform
