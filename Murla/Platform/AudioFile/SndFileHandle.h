#pragma once
// An open libsndfile file that closes itself, for the readers and writers of this folder.
#include <memory>

struct sf_private_tag;  // SNDFILE

struct SndFileCloser {
  void operator()(sf_private_tag* file) const;
};
using SndFileHandle = std::unique_ptr<sf_private_tag, SndFileCloser>;
