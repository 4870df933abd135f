export * from './ListSettingsPanel';
