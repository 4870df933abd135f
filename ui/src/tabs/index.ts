// Open tabs: their ids (a workbook document's is its workbook's address, "::" and its document id)
// and the open-tab state machine that the workspace and the features share.
export * from './addresses';
export * from './tabs';
