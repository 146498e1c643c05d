// Which device a process of the machine's table runs on. Several devices share the table:
// one per user of the installed programs, and any number of device roots.
#pragma once

namespace platform::linux_host {

// Whether the process behind `procPidFd`, its open /proc/<pid> folder, is this user's and
// runs on this device: the device that it finds itself, from the environment it was
// started with and its own program, is this one.
bool RunsOnThisDevice(int procPidFd);

}  // namespace platform::linux_host
