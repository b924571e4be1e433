#pragma once

// The system description sent with sign-in, sign-up and feedback requests:
// an edition name and a version text "<system> major.minor.build".

#include <string>

// *edition: the distribution's PRETTY_NAME (else NAME and VERSION_ID) from
// /etc/os-release, such as "Debian GNU/Linux 12 (bookworm)"; *version: the
// kernel name and "%d.%d.%d" of its release, such as "Linux 6.1.0". When the
// kernel cannot be asked: "Linux unknown" and "Linux ".
void getOsDescription(std::string* edition, std::string* version);

// The same from given texts (the os-release file's contents, the kernel's
// name and release; kernelOk false when uname failed).
void describeOs(const std::string& osRelease, bool kernelOk, const std::string& kernelName,
                const std::string& kernelRelease, std::string* edition, std::string* version);
