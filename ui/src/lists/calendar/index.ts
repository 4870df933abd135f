// The calendar presentation of a list: settings, events, moves, the view and its settings panel.
export * from './calendarLogic';
export * from './CalendarView';
export * from './CalendarSettingsPanel';
export * from './SettingsButton';
