// Views of lists: the live grid state of a view, view operations, value filters, sorting, grouping and the view bar.
export * from './viewState';
export * from './rowLogic';
export * from './panels';
export * from './ViewPanels';
export * from './ViewBar';
