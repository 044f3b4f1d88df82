export { Helper, startHelper } from './helper';
export type { GiveUpInfo, HelperEvents, HoverAnswer, RestartInfo, StartInfo } from './helper';
export type { AtOptions, HelperOptions } from './options';
export type { ExitInfo } from './process';
export { HelperError } from './errors';
export type { HelperErrorCode } from './errors';
export type { Target, WindowNumber } from './protocol';
