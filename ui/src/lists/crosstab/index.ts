// The cross-tab presentation of a list: settings, the combined table, the view and its settings panel.
export * from './crosstabLogic';
export * from './CrosstabView';
export * from './CrosstabSettingsPanel';
