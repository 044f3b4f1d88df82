/** Why a call to the helper did not get an answer. */
export type HelperErrorCode =
  /** The request was written but no reply came within `timeoutMs`; the helper is restarted. */
  | 'TIMEOUT'
  /** The helper ended, could not be started, or was stopped for a fault before answering. */
  | 'HELPER_EXITED'
  /** The helper is down and waits for its restart; the call was not sent. */
  | 'HELPER_UNAVAILABLE'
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
