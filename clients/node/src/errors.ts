/** Why a call to the helper did not get an answer. */
export type HelperErrorCode =
  /**
   * No reply within the helper's `timeoutMs` (the helper is stalled and is
   * restarted), or within the call's own `timeoutMs` (only that call fails).
   */
  | 'TIMEOUT'
  /** The helper ended or was stopped for a fault before answering. */
  | 'HELPER_EXITED'
  /** The helper program could not be started; `cause` is the error from spawning it (`cause.code`: ENOENT, EACCES, …). */
  | 'SPAWN_FAILED'
  /** The helper is down and waits for its restart; the call was not sent. */
  | 'HELPER_UNAVAILABLE'
  /** The client stopped restarting a helper that kept failing; `cause` is the last failure. */
  | 'GAVE_UP'
  /** The helper wrote a line that is not a reply; it is restarted. */
  | 'PROTOCOL'
  /** `close()` was called before the call could be answered. */
  | 'CLOSED';

export class HelperError extends Error {
  readonly code: HelperErrorCode;

  constructor(code: HelperErrorCode, message: string, cause?: unknown) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'HelperError';
    this.code = code;
  }
}

/**
 * The error for the calls still waiting when the helper fails with `fault`:
 * they were never written. A failed start keeps its code and the spawn
 * error as cause, so that `error.cause.code` is ENOENT for a missing program.
 */
export function notSent(fault: HelperError): HelperError {
  const code = fault.code === 'CLOSED' || fault.code === 'SPAWN_FAILED' ? fault.code : 'HELPER_EXITED';
  const cause = fault.code === 'SPAWN_FAILED' ? fault.cause : fault;
  return new HelperError(code, `the call was not sent: ${fault.message}`, cause);
}
