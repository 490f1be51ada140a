#pragma once
// The demo chat's message cards: a poll with votes, shared contacts, a place, a document and a video.
#include "sealed_seed.h"

namespace zv::dev {

// Adds them to a seeded chat of the two people.
void seedDemoCards(World& world, const SealedChat& chat, const SeedPerson& first, const SeedPerson& second);
// The demo video: a short WebM (VP8) clip.
QByteArray demoVideo();
// The demo document: a one-page PDF.
QByteArray demoDocument();

}  // namespace zv::dev
