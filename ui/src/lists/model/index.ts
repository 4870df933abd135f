// Value model of lists: column types, schemas, coercion, dates, durations and recurrence.
export * from './types';
export * from './columnTypes';
export * from './textForm';
export * from './dates';
export * from './duration';
export * from './recurrence';
export * from './fields';
export * from './values';
export * from './ids';
