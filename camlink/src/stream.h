// The streaming engine: starting and stopping the camera's stream (control 8), the reader thread
// with its raw frame ring, the converter thread, and handing pictures to CamGetImage.
#pragma once

#include <chrono>
#include <cstdint>

#include "session.h"

namespace camlink {

// Control 8: 0 stops (and always answers 0); another value (re)starts the stream in that mode.
int WriteStreamControl(CameraSession& session, uint16_t mode);

// Stops the threads of a continuous stream (bounded wait) and switches the camera's stream off. The caller
// sets streamMode to 0.
void StopStream(CameraSession& session);

// A continuous stream's picture comes within 1000 ms of `called`, the time the export was called.
int GetImage(CameraSession& session, void* dest, int bytes, int* bytesOut,
             std::chrono::steady_clock::time_point called);

// How long CamClose waits for each worker thread to end.
inline constexpr std::chrono::milliseconds kThreadEndWait{10000};

// Created at CamOpen and ended at CamClose; 1 when a thread cannot be created.
int StartWorkerThreads(CameraSession& session);
void EndWorkerThreads(CameraSession& session);

// Frees every frame and work buffer.
void ReleaseStreamBuffers(CameraSession& session);

// The worker threads' bodies.
void ReaderMain(CameraSession& session);
void ConverterMain(CameraSession& session);

// Whether a slot of the ring is in the given state.
bool HasSlot(const std::array<FrameSlot, kSlotCount>& slots, uint32_t state);

// The first slot in the given state, claimed by moving it to Busy; null when none.
FrameSlot* ClaimSlot(std::array<FrameSlot, kSlotCount>& slots, uint32_t from);

// Makes `ready` the one Ready slot of its ring: every other Ready slot becomes Free first.
void PublishSlot(std::array<FrameSlot, kSlotCount>& slots, FrameSlot& ready);

WorkBuffers SessionWorkBuffers(CameraSession& session);

// The size of a whole picture of the stream, which the staging buffer holds.
uint32_t StagingBytes(const FrameGeometry& geometry);

}  // namespace camlink
