/*
 * PortLinks: what TCommPort shares with its five workers (serial/ThStatus,
 * ThRead, ThWrite, EvRead, EvStatus). The component owns every object named
 * here for its whole life and hands each worker a copy of these references
 * when OpenPort creates it; ClosePort ends the workers before it releases the
 * rings, so no reference outlives its use.
 *
 * Threads, by member:
 *  - device: the status, read and write workers call it, each only the calls
 *    of its role (serial/serial_device.h), from their own threads (the status
 *    worker sets the event mask in its constructor, on the main thread).
 *  - in_ring: filled by the read worker, emptied by GetBlock (main thread);
 *    out_ring: filled by PutBlock (main thread), emptied by the write worker.
 *    Each guards itself (serial/byte_ring.h).
 *  - read_request: set by the status worker, GetBlock and ClosePort; waited
 *    on by the read worker. write_request: set by PutBlock, the status worker
 *    and ClosePort; waited on and reset by the write worker. data_received:
 *    set by the read worker and ClosePort; waited on by the read-event
 *    worker. status_signal: set by the status worker and ClosePort; waited
 *    on by the status-event worker.
 *  - latched_events: stored by the status worker, read by the status-event
 *    worker's hand-off on the main thread.
 *
 * What the workers need of the component's behaviour (line states, flow
 * control, fill levels, the handlers, NoteResult and SetModemLineStates)
 * they take through TCommPort's public interface; serial/CommPort.h says
 * which of it is meant for the workers only.
 */
#pragma once

#include <atomic>
#include <cstdint>

#include "serial/byte_ring.h"
#include "serial/serial_device.h"
#include "serial/thread_base.h"

struct PortLinks {
  SerialDevice& device;
  ByteRing& in_ring;
  ByteRing& out_ring;
  WakeSignal& read_request;
  WakeSignal& write_request;
  WakeSignal& data_received;
  WakeSignal& status_signal;
  // The line events (device bits) received by the status worker's last wait.
  std::atomic<uint32_t>& latched_events;
};
