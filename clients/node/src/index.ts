export { startHelper } from './helper';
export type { AtOptions, ExitInfo, Helper, HelperOptions, HoverAnswer, RestartInfo, StartInfo } from './helper';
export { HelperError } from './errors';
export type { HelperErrorCode } from './errors';
export type { Target, WindowNumber } from './protocol';
