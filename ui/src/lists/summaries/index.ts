// Column summaries of number columns: the four functions, their texts and the footer control.
export * from './summaries';
export * from './SummaryCell';
